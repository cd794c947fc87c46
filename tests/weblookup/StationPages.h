#pragma once

#include <string>

namespace callvane::test {

// A call-sign page as the site lays it out, built from a few station values. Form A is the
// body as a browser's innerHTML gives it ("<br>"), form B the source the server sends ("<br />").
struct StationPage {
  std::string call = "ZZ9ZZZ";
  std::string name = "John Q Public";
  std::string addr1 = "1 Main St";
  std::string addr2 = "Anytown, CT 06111";
  std::string country = "USA";
  std::string klass = "Extra";
  std::string county = "Hartford";
  // Between each detail label cell and its value cell.
  std::string join;
  // The note above the station; "{br}" stands for the line break of the form.
  std::string note = "Callsign data";
  bool station_block = true;
  bool detail = true;

  std::string Build(bool form_a) const {
    const std::string br = form_a ? "<br>" : "<br />";
    std::string page = "<div id=\"top\"><a href=\"/logout\">Logout</a></div>\n<!-- begin calldata -->\n";
    std::string shown_note = note;
    for (auto p = shown_note.find("{br}"); p != std::string::npos; p = shown_note.find("{br}"))
      shown_note.replace(p, 4, br);
    page += "<div id=\"calldata\"><p class=\"cs\">" + shown_note + "</p>" + br + "\n";
    page += "<span class=\"csignm\">," + call + "</span>\n";
    page += "<p class=\"m0\">" + name + "<span class=\"csgnl none\"> </span>" + br + addr1 + br + addr2 + br +
            country + "</p>\n";
    if (station_block) page += "<p class=\"mt05\">Lookups: 1234</p>\n";
    page += "</div>\n<!-- end calldata -->\n";
    if (!detail) return page;
    auto row = [&](const std::string& label, const std::string& cell, const std::string& value) {
      return "<tr><td class=\"dh\">" + label + "</td>" + join + "<td class=\"" + cell + "\">" + value +
             "</td></tr>\n";
    };
    page += "<!-- begin detail -->\n<table class=\"detail\">" + std::string(form_a ? "<tbody>" : "") + "\n";
    page += row("Lookups", "di", "1234");
    page += row("Class", "di", klass);
    page += row("Previous", "di", "KA1ABC");
    page += row("US County", "di", county);
    page += row("Grid Square", "di", "FN31pr");
    page += row("Latitude", "di", "41.714775 <span class=\"x\">(N)</span>");
    page += row("Longitude", "di", "-72.727260 <span class=\"x\">(W)</span>");
    page += row("Web Page", "di", "<a href=\"http://zz9zzz.example/\" target=\"_blank\">zz9zzz.example</a>");
    page += row("QSL Info", "dw", "Direct only");
    page += row("IOTA", "dw", "NA-001 <span style=\"color:red\">Island</span>");
    page += row("QSL by Mail?", "dw", "Yes <span style=\"c\">(y)</span>");
    page += row("Uses LOTW?", "dw", "No <span style=\"c\">(n)</span>");
    page += row("QSL by eQSL?", "dw", "Yes <span style=\"c\">(y)</span>");
    page += std::string(form_a ? "</tbody>" : "") + "</table>\n<!-- end detail -->\n";
    return page;
  }
};

}  // namespace callvane::test
