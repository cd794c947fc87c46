/*
 * Builds whole HTML pages as strings: maps from three services, each by address or by coordinates,
 * plus a biography page and an empty page. The functions keep no state between calls; they take
 * place data from MapValues and service bases and keys from MapSources. An address page carries
 * the address into its script, and the lookup happens when the page runs. A coordinate page tests
 * the numbers first and returns nullopt instead of a page when they fail. Addresses, call signs
 * and service settings go through the escaper that fits where they land, script string or
 * attribute.
 */
#include "extended/PageWriters.h"

#include <cstdio>
#include <initializer_list>

namespace callvane {
namespace {

constexpr const char* kStrictDtd = "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd";
constexpr const char* kTransitionalDtd = "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd";
constexpr const char* kXhtmlNs = "http://www.w3.org/1999/xhtml";

// Page lines each end with a lone CR; the file ends with CR LF after the last one.
std::string Page(std::initializer_list<std::string> lines) {
  // Lines "a" and "b" give a CR b CR CR LF. The CR after each line matters inside scripts:
  // JavaScript takes it as a line end, so it closes the // comments in the map pages and ends
  // statements written without a semicolon.
  std::string page;
  for (const std::string& line : lines) page += line + "\r";
  return page + "\r\n";
}

// Puts the map size between two halves of a tag: `before` must leave a style attribute open and
// `after` must close it. The default browser gets full width by 780px, otherwise the map is a
// fixed 455 by 324 pixels. The map scripts find the element by the id in these halves, so the id
// and the script must agree.
std::string SizeLine(bool default_browser, const std::string& before, const std::string& after) {
  return before + (default_browser ? "width:100%;height:780px" : "width:455px;height:324px") + after;
}

// «address»: the street address without the country.
std::string Address(const MapValues& v) {
  // "1 Elm St", "Troy", "NY", "12180" gives "1 Elm St Troy, NY 12180". The separators stay when a
  // part is empty, and nothing is escaped here; the caller does that.
  return v.addr1 + " " + v.addr2 + ", " + v.state + " " + v.zip;
}

// «addstr»: every part, the country too, comma-separated.
std::string AddStr(const MapValues& v) {
  // The same parts with country "USA" give "1 Elm St,Troy,NY,12180,USA". An empty part leaves two
  // commas together, so the positions hold. The caller escapes the result for the script.
  return v.addr1 + "," + v.addr2 + "," + v.state + "," + v.zip + "," + v.country;
}

// The call sign inside a script string that the map shows as HTML.
std::string CallsignInScript(const std::string& callsign) {
  // The nesting mirrors the order of reading: the script engine undoes the string escapes first,
  // then the map parses what is left as HTML. A sign holding < thus arrives as &lt; and shows as a
  // character, not as a tag.
  return JsStringContent(HtmlText(callsign));
}

// Guards the coordinate pages, which write lat and lon into the script as bare number literals,
// without quotes or escaping. Both must pass, and the test is of form, not of range.
bool LatLonUsable(const MapValues& v) {
  return IsDecimalNumber(v.lat) && IsDecimalNumber(v.lon);
}

// Goes unescaped into a single-quoted script string in OsmHead, so it may hold double quotes but
// must stay free of single quotes and line breaks.
constexpr const char* kOsmAttribution =
    "&copy; <a href=\"https://www.openstreetmap.org/copyright\">OpenStreetMap</a> contributors";

// The head and map of an OpenStreetMap page; the script that places the map follows.
std::string OsmHead(const std::string& title, const MapValues& v, const MapSources& s) {
  // Used inside the href and src attributes below, hence the attribute escaping; the tile base
  // goes into a script string and gets the other escaper.
  const std::string leaflet = HtmlAttribute(s.leaflet_base);
  std::string head;
  // The std::string wrappers are needed: a braced list in a range-for must have elements of one
  // type, and some lines are already strings. The order counts too: leaflet.js loads before the
  // inline script uses L, and the map and note elements stand before the script that looks them
  // up. The script is left open after show(), so callers can append calls to it and finish with
  // OsmTail.
  for (const std::string& line :
       {std::string("<!DOCTYPE html>"),
        std::string("<html>"),
        std::string("<head>"),
        std::string("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"),
        "<title>" + title + "</title>",
        "<link rel=\"stylesheet\" href=\"" + leaflet + "/leaflet.css\">",
        "<script type=\"text/javascript\" src=\"" + leaflet + "/leaflet.js\"></script>",
        std::string("</head>"),
        std::string("<body bgcolor=\"#000000\" style=\"margin:0\">"),
        SizeLine(v.default_browser, "<div id=\"map\" style=\"", "\"></div>"),
        std::string("<div id=\"note\" style=\"color:#ffffff;font-family:sans-serif\"></div>"),
        std::string("<script type=\"text/javascript\">"),
        "var tiles=\"" + JsStringContent(s.osm_tile_base) + "\";",
        "var callsign=\"" + CallsignInScript(v.callsign) + "\";",
        std::string("var map = L.map(\"map\");"),
        "L.tileLayer(tiles + \"/{z}/{x}/{y}.png\", {maxZoom: 19, attribution: '" +
            std::string(kOsmAttribution) + "'}).addTo(map);",
        std::string("function show(lat, lon) {"),
        std::string("map.setView([lat, lon], 15);"),
        std::string("L.marker([lat, lon]).addTo(map).bindPopup(callsign + \" \");"),
        std::string("}")})
    head += line + "\r";
  return head;
}

// Closes the script that OsmHead opened, so it must come last. The ending CR CR LF matches what
// Page produces.
std::string OsmTail() {
  return "</script>\r</body>\r</html>\r\r\n";
}

}  // namespace

// Escapes text for the inside of a script string; the caller supplies the quotes. Both quote kinds
// are escaped because the pages use both.
std::string JsStringContent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that bytes of 0x80 and up compare as large values; as negative chars they would
    // pass the control character test below.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '/':
        // Turns </script> into <\/script>, which the HTML parser doesn't take as the end of the
        // script while JavaScript still reads a plain slash. Other slashes stay as they are, so
        // "W1/P" is unchanged. The look back is at the input, not at `out`.
        if (i > 0 && text[i - 1] == '<') out += '\\';
        out += '/';
        break;
      default:
        // The remaining control characters become two-digit hex escapes: a tab gives \x09. Four
        // characters and the terminator fit in the buffer.
        if (c < 0x20 || c == 0x7f) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
          // Line and paragraph separators end a line in older script engines.
          out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
          // The separator is three UTF-8 bytes, E2 80 A8 or E2 80 A9; this skips two and the
          // loop's own step the third. The length test above keeps a cut-off sequence at the end
          // from being read past, and its bytes are copied as they are.
          i += 2;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

// Escapes text for element content. Working character by character keeps the added ampersands from
// being escaped again: "A&B<C" gives "A&amp;B&lt;C". Quotes pass through, so attribute values need
// HtmlAttribute.
std::string HtmlText(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

std::string HtmlAttribute(std::string_view text) {
  std::string out;
  // HtmlText runs first and this pass touches only quotes, so the ampersands of the new entities
  // stay single. With both quote kinds replaced, the result fits an attribute in either.
  for (char c : HtmlText(text)) {
    if (c == '"')
      out += "&quot;";
    else if (c == '\'')
      out += "&#39;";
    else
      out += c;
  }
  return out;
}

// Accepts an optional leading minus, digits and at most one point, over the whole text. "-73.7",
// "5." and ".5" pass; "+5", "1e3", "1.2.3" and anything with a space fail.
bool IsDecimalNumber(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  bool digit = false, point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      digit = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // At least one digit is required, which turns away "", "-", "." and "-.".
  return digit;
}

// A valid page with an empty body, written as one line with only the final CR LF; it doesn't go
// through Page.
std::string ClearPage() {
  return std::string("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" \"") +
         kTransitionalDtd + "\">" + "<html xmlns=\"" + kXhtmlNs + "\">" + "<head>" +
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />" + "</head>" + "<body>" +
         "</body>" + "</html>" + "\r\n";
}

// The closing body tag shares a line with the text, so no CR is added after the biography.
std::string BioPage(std::string_view biotext) {
  return Page({std::string("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" \"") +
                   kTransitionalDtd + "\">",
               "<html>", "<head>", "<title>Bio Information</title>",
               "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">", "</head>", "<body>",
               std::string(biotext) + "</body>", "</html>"});
}

// The script geocodes the address once the body has loaded. Centring, controls and marker all wait
// for the callback, because the point is known only there; a failed lookup shows an alert instead.
// This page uses Address, without the country.
std::string GMapbyAddressPage(const MapValues& v, const MapSources& s) {
  return Page(
      {std::string("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"") + kStrictDtd + "\">",
       std::string("<html xmlns=\"") + kXhtmlNs + "\" xmlns:v=\"urn:schemas-microsoft-com:vml\">",
       "<head>",
       "<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\"/>",
       "<title>Callvane Map by Address</title>",
       "<script src=\"" + HtmlAttribute(s.google_base) + "/maps?file=api&amp;v=2.x&amp;key=" +
           HtmlAttribute(s.google_key_address) + "\" type=\"text/javascript\"></script>",
       "<script type=\"text/javascript\">",
       "var map = null;",
       "var geocoder = null;",
       "var address=\"" + JsStringContent(Address(v)) + "\";",
       "function initialize() {",
       "if (GBrowserIsCompatible()) {",
       "map = new GMap2(document.getElementById(\"map_canvas\"));",
       "//map.setCenter(new GLatLng(37.4419, -122.1419), 13);",
       "geocoder = new GClientGeocoder();",
       "if (geocoder) {",
       "geocoder.getLatLng(address,function(point) {",
       "if (!point) {",
       "alert(address + \" not found\");",
       "} else {",
       "map.setCenter(point, 15);",
       "var marker = new GMarker(point);",
       "map.addControl(new GLargeMapControl());",
       "map.addControl(new GMapTypeControl());",
       "map.addOverlay(marker);",
       "}",
       "}",
       ");",
       "}      }",
       "}",
       "</script>",
       "</head>",
       "<body bgcolor=\"#000000\" LEFTMARGIN=0 TOPMARGIN=0 MARGINWIDTH=0 MARGINHEIGHT=0 "
       "onload=\"initialize()\" onunload=\"GUnload()\">",
       SizeLine(v.default_browser, "<div id=\"map_canvas\" style=\"", "\"></div>"),
       "</body>",
       "</html>"});
}

std::optional<std::string> GMapbyLatLonPage(const MapValues& v, const MapSources& s) {
  if (!LatLonUsable(v)) return std::nullopt;
  // Used for both the centre and the marker, so the two coincide: "42.7" and "-73.7" give
  // GLatLng(42.7,-73.7) twice.
  const std::string latlon = v.lat + "," + v.lon;
  return Page(
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\"",
       std::string("\"") + kStrictDtd + "\">",
       std::string("<html xmlns=\"") + kXhtmlNs + "\">",
       "<head>",
       "<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"/>",
       "<title>Callvane Map by Lat/Long</title>",
       "<script src=\"" + HtmlAttribute(s.google_base) +
           "/maps?file=api&amp;v=2&amp;key=" + HtmlAttribute(s.google_key_latlon) + "\"",
       "type=\"text/javascript\"></script>",
       "<script type=\"text/javascript\">",
       "//<![CDATA[",
       "function createMarker(point,html) {",
       "var marker = new GMarker(point);",
       "GEvent.addListener(marker, \"click\", function() {",
       "marker.openInfoWindowHtml(html);",
       "});",
       "return marker;",
       "}",
       "function load() {",
       "var map = new GMap2(document.getElementById(\"map\"));",
       "map.addControl(new GLargeMapControl());",
       "map.addControl(new GMapTypeControl());",
       "map.setCenter(new GLatLng(" + latlon + "), 15);",
       "var point = new GLatLng(" + latlon + ");",
       "var marker = createMarker(point,'" + CallsignInScript(v.callsign) + " ')",
       "map.addOverlay(marker);",
       "}",
       "//]]>",
       "</script>",
       "</head>",
       "<body bgcolor=\"#000000\" LEFTMARGIN=0 TOPMARGIN=0 MARGINWIDTH=0 MARGINHEIGHT=0 onload=\"load()\" "
       "onunload=\"GUnload()\">",
       SizeLine(v.default_browser, "<div id=\"map\" style=\"", "\"></div>"),
       "</body>",
       "</html>"});
}

// Control in the page runs from LoadMap through StartGeocoding to GeocodeCallback: the map must
// exist before Find is called on it, and the pin is placed only when the results arrive. The first
// place is taken as the best. The info markup uses single quotes in its style because it sits in a
// double-quoted script string.
std::string VEMapbyAddressPage(const MapValues& v, const MapSources& s) {
  return Page({"<html>",
               "<head>",
               "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">",
               "<title>Callvane Map by Address</title>",
               "<script type=\"text/javascript\" src=\"" + HtmlAttribute(s.ve_base) +
                   "/mapcontrol/mapcontrol.ashx?v=6.2\"></script>",
               "<script type=\"text/javascript\">",
               "var myMap = null;",
               "var zoom = 16;",
               "var addstr =\"" + JsStringContent(AddStr(v)) + "\";",
               "function LoadMap()",
               "{",
               "myMap = new VEMap(\"mapDiv\");",
               "myMap.LoadMap();",
               "StartGeocoding(addstr);",
               "}",
               "function StartGeocoding( address )",
               "{",
               "myMap.Find(null,address,null,null,null,null,null,null,null,null,GeocodeCallback);",
               "}",
               "function GeocodeCallback (shapeLayer, findResults, places, moreResults, errorMsg)",
               "{",
               "// if there are no results, display any error message and return",
               "if(places == null)",
               "{",
               "alert( (errorMsg == null) ? \"There were no results\" : errorMsg );",
               "return;",
               "}",
               "var bestPlace = places[0];",
               "// Add pushpin to the *best* place",
               "var location = bestPlace.LatLong;",
               "var info=\"<div style='position:relative;width:40px;height:2px;'>" +
                   CallsignInScript(v.callsign) + "</div>\"",
               "var newShape = new VEShape(VEShapeType.Pushpin, location);",
               "newShape.SetTitle(info);",
               "myMap.AddShape(newShape);",
               "myMap.Hide3DNavigationControl();",
               "myMap.ClearInfoBoxStyles();",
               "}",
               "function UnloadMap()",
               "{",
               "if (myMap != null) {",
               "myMap.Dispose();",
               "}",
               "}",
               "</script>",
               "</head>",
               "<body bgcolor=\"#000000\" LEFTMARGIN=0 TOPMARGIN=0 MARGINWIDTH=0 MARGINHEIGHT=0 "
               "onload=\"LoadMap()\" onunload=\"UnloadMap()\">",
               SizeLine(v.default_browser, "<div style=\"position:relative;", ";\" id=\"mapDiv\" />"),
               "</body>",
               "</html>"});
}

// The pin takes its position from GetCenter, so it must come after LoadMap has centred the map on
// the coordinates. The call sign becomes HTML for the pin's description.
std::optional<std::string> VEMapbyLatLonPage(const MapValues& v, const MapSources& s) {
  if (!LatLonUsable(v)) return std::nullopt;
  return Page(
      {std::string("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" \"") + kTransitionalDtd +
           "\">",
       "<html>",
       "<head>",
       "<title>Callvane Map by Lat/Long</title>",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">",
       "<script type=\"text/javascript\" src=\"" + HtmlAttribute(s.ve_base) +
           "/mapcontrol/mapcontrol.ashx?v=6.2\"></script>",
       "<script type=\"text/javascript\">",
       "var map = null;",
       "var selStyle = VEMapStyle.Road;",
       "var selMode = VEMapMode.Mode2D;",
       "var zoom = 14;",
       "var showSwitch = 0;",
       "var fixed = 0;",
       "var infobox = \"<div style='width:75px;height:50px;'>" + CallsignInScript(v.callsign) + "</div>\"",
       "function GetMap()",
       "{",
       "map = new VEMap('myMap');",
       "map.HideScalebar();",
       "map.LoadMap(new VELatLong(" + v.lat + "," + v.lon + "), zoom, selStyle, fixed, selMode, showSwitch);",
       "var shape = new VEShape(VEShapeType.Pushpin, map.GetCenter());",
       "shape.SetDescription(infobox);",
       "map.AddShape(shape);",
       "map.ClearInfoBoxStyles();",
       "}",
       "</script>",
       "</head>",
       "<body onload=\"GetMap();\">",
       SizeLine(v.default_browser, "<div id='myMap' style=\"", "\"></div>"),
       "</body>",
       "</html>"});
}

// The page asks the geocoder for one result and passes its position, converted from text to
// numbers, to show() from OsmHead. An empty result or a failed request writes a message to the
// note element. That goes in as textContent, so addstr needs script escaping only, not HtmlText.
std::string OsmMapbyAddressPage(const MapValues& v, const MapSources& s) {
  std::string page = OsmHead("Callvane Map by Address", v, s);
  for (const std::string& line :
       {"var geocoder=\"" + JsStringContent(s.nominatim_base) + "\";",
        "var addstr=\"" + JsStringContent(AddStr(v)) + "\";",
        std::string("fetch(geocoder + \"/search?format=json&limit=1&q=\" + encodeURIComponent(addstr))"),
        std::string(".then(function(r) { return r.json(); })"), std::string(".then(function(places) {"),
        std::string("if (places.length == 0) { document.getElementById(\"note\").textContent = addstr + "
                    "\" not found\"; return; }"),
        std::string("show(parseFloat(places[0].lat), parseFloat(places[0].lon));"), std::string("})"),
        std::string(".catch(function(e) { document.getElementById(\"note\").textContent = addstr + \" not "
                    "found: \" + e; });")})
    page += line + "\r";
  return page + OsmTail();
}

std::optional<std::string> OsmMapbyLatLonPage(const MapValues& v, const MapSources& s) {
  if (!LatLonUsable(v)) return std::nullopt;
  // The call lands inside the script OsmHead left open, after show() is defined: "42.7" and
  // "-73.7" give show(42.7, -73.7). No lookup is needed here.
  return OsmHead("Callvane Map by Lat/Long", v, s) + "show(" + v.lat + ", " + v.lon + ");\r" + OsmTail();
}

}  // namespace callvane
