#pragma once

#include <juce_core/juce_core.h>

// The maker's web site, the program's only network peer. Its host is fixed
// when the program is built (the OVN_MAKER_HOST build setting): nothing the
// program reads at run time can point it anywhere else.
namespace ovn::updates
{

inline constexpr const char* latestReleasePath = "/wp-json/ovn/v1/latest";

// The host name, e.g. www.mirefold.example.
juce::String makerHost();

// The host without a leading "www.", as people write a site's name.
juce::String makerDomain();

// "https://" and the host: where the update request goes.
juce::String makerSiteAddress();

// The home page, opened when no better link is known.
juce::String makerHomePage();

} // namespace ovn::updates
