#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace callvane {

// The texts of the pages the extended window shows: maps, biography and the empty page.
// Each is the whole file content, line ends included. Every value from the reply or a text
// box is escaped for its place, so that none can end its string, its script or its element.

// The page files, in the program's folder.
inline constexpr const char* kClearPageFile = "ClearPage.html";
inline constexpr const char* kMapByAddressPageFile = "MapbyAddressPage.html";
inline constexpr const char* kMapPageFile = "MapPage.html";
inline constexpr const char* kVEMapByAddressFile = "MapbyAddress.html";
inline constexpr const char* kBioPageFile = "BioPage.html";

// What a map page shows, as the window holds it when the page is written.
struct MapValues {
  std::string addr1, addr2, state, zip, country;
  std::string lat, lon;
  std::string callsign;
  // Full-width page for the default browser instead of the fixed size of the window's browser.
  bool default_browser = false;
};

// Where the map pages load their scripts and data from.
struct MapSources {
  std::string google_base;
  std::string google_key_address;
  std::string google_key_latlon;
  std::string ve_base;
  // OpenStreetMap: the folder of the installed Leaflet (as a URL), the tile server and the
  // geocoder.
  std::string leaflet_base;
  std::string osm_tile_base;
  std::string nominatim_base;
};

// Content of a JavaScript string literal: backslash, both quotes, line breaks and "</" escaped.
std::string JsStringContent(std::string_view text);
// HTML text: ampersand, less-than and greater-than as character references.
std::string HtmlText(std::string_view text);
// An attribute value between double quotes.
std::string HtmlAttribute(std::string_view text);
// An optional minus sign, digits and at most one decimal point (at least one digit).
bool IsDecimalNumber(std::string_view text);

std::string ClearPage();
std::string BioPage(std::string_view biotext);

std::string GMapbyAddressPage(const MapValues& v, const MapSources& s);
// Nothing when latitude or longitude is not a decimal number.
std::optional<std::string> GMapbyLatLonPage(const MapValues& v, const MapSources& s);
std::string VEMapbyAddressPage(const MapValues& v, const MapSources& s);
std::optional<std::string> VEMapbyLatLonPage(const MapValues& v, const MapSources& s);
// OpenStreetMap tiles shown with Leaflet; by address through the geocoder.
std::string OsmMapbyAddressPage(const MapValues& v, const MapSources& s);
std::optional<std::string> OsmMapbyLatLonPage(const MapValues& v, const MapSources& s);

}  // namespace callvane
