/*
 * Builds the configuration from the defaults in the struct, then overlays each key found in
 * section "Config" of the settings file.
 */
#include "app/Config.h"

#include "app/IniFile.h"
#include "app/Settings.h"

namespace callvane {

Config Config::Load(const Settings& settings) {
  Config config;
  const auto path = settings.iniPath();
  // ReadIniFile gives "" for a missing file, section or key as well as for an empty value, so an
  // empty entry keeps the default instead of blanking it.
  auto apply = [&](const char* key, std::string& field) {
    std::string value = ReadIniFile(path, "Config", key);
    if (!value.empty()) field = value;
  };
  // A new field needs its own line here, or the file cannot override it.
  apply("XMLLoginBase", config.XMLLoginBase);
  apply("XMLBase", config.XMLBase);
  apply("WebBase", config.WebBase);
  apply("WebSecureBase", config.WebSecureBase);
  apply("UpdateBase", config.UpdateBase);
  apply("GoogleMapsBase", config.GoogleMapsBase);
  apply("VirtualEarthBase", config.VirtualEarthBase);
  apply("GoogleMapsKeyAddress", config.GoogleMapsKeyAddress);
  apply("GoogleMapsKeyLatLon", config.GoogleMapsKeyLatLon);
  apply("LeafletBase", config.LeafletBase);
  apply("OsmTileBase", config.OsmTileBase);
  apply("NominatimBase", config.NominatimBase);
  apply("ServiceSiteName", config.ServiceSiteName);
  apply("XMLTestCall", config.XMLTestCall);
  apply("HTTPTestCall", config.HTTPTestCall);
  apply("AuthorCredit", config.AuthorCredit);
  apply("MakerContactName", config.MakerContactName);
  apply("MakerMailAddress", config.MakerMailAddress);
  apply("UpdatePublisherKey", config.UpdatePublisherKey);
  return config;
}

}  // namespace callvane
