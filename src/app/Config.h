#pragma once

#include <string>

namespace callvane {

class Settings;

// Values the program needs but keeps outside its settings table: service addresses, the site's
// name, test call signs, map keys, the update publisher's key and the About credits. Each has a
// real default and can be overridden by a key of the same name in section "Config" of Callvane.ini.
struct Config {
  std::string XMLLoginBase = "https://xmldata.qrz.com";
  std::string XMLBase = "https://xmldata.qrz.com";
  std::string WebBase = "https://www.qrz.com";
  std::string WebSecureBase = "https://www.qrz.com";
  std::string UpdateBase = "https://callvane.org";
  std::string GoogleMapsBase = "https://maps.google.com";
  std::string VirtualEarthBase = "https://dev.virtualearth.net";
  std::string GoogleMapsKeyAddress;
  std::string GoogleMapsKeyLatLon;
  // OpenStreetMap pages: the installed Leaflet (Debian's libjs-leaflet), tiles and geocoder.
  std::string LeafletBase = "file:///usr/share/javascript/leaflet";
  std::string OsmTileBase = "https://tile.openstreetmap.org";
  std::string NominatimBase = "https://nominatim.openstreetmap.org";
  std::string ServiceSiteName = "QRZ.com";
  std::string XMLTestCall = "W1AW";
  std::string HTTPTestCall = "W1AW";
  std::string AuthorCredit = "the Callvane developers";
  std::string MakerContactName = "Callvane support";
  std::string MakerMailAddress = "support@callvane.org";
  // Ed25519 public key (minisign format, Base64) that signs the update files.
  std::string UpdatePublisherKey;

  // The defaults, with every key present in section "Config" of the settings file applied.
  static Config Load(const Settings& settings);
};

}  // namespace callvane
