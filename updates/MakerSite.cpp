#include "MakerSite.h"

#ifndef OVN_MAKER_HOST
 #error "OVN_MAKER_HOST must name the maker's web host (set by the build)"
#endif

namespace ovn::updates
{

juce::String makerHost()
{
    return OVN_MAKER_HOST;
}

juce::String makerDomain()
{
    const auto host = makerHost();
    return host.startsWithIgnoreCase ("www.") ? host.substring (4) : host;
}

juce::String makerSiteAddress()
{
    return "https://" + makerHost();
}

juce::String makerHomePage()
{
    return makerSiteAddress() + "/";
}

} // namespace ovn::updates
