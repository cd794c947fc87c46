#pragma once

#include <functional>
#include <memory>
#include <string>

namespace callvane {

class Application;
class ResultRecord;
class XmlDocument;
class XmlSession;
struct Subsystems;

// The call-sign side of the XML data service: `XMLweblookup` sends one query and finishes the
// request (record, hand-off, update check); `ProcessXMLReply` handles every reply of the
// service, the login replies included.
class XmlLookup {
 public:
  XmlLookup(Application& app, XmlSession& session, ResultRecord& record);

  void XMLweblookup(std::string& call);
  void ProcessXMLReply(std::string& reply);

  // Fills the extended window's ExtendedTextbox; called only while that window is open.
  std::function<void(const std::string&)> SetExtendedText;

 private:
  // A reply parsed once for everything that reads it: the mapping and the debug log.
  struct ParsedReply {
    std::unique_ptr<XmlDocument> doc;  // null when the reply is not well-formed
    std::string parse_error;           // why, for the debug log
    std::string shown;                 // the reply as the debug log may show it (Debug only)
  };
  ParsedReply Parse(const std::string& reply);
  // The query to the service and the processing of its reply.
  void Query();
  void ProcessParsedReply(std::string& reply, const ParsedReply& parsed);
  void MapCallsignReply(const XmlDocument* doc);

  Application& app_;
  XmlSession& session_;
  ResultRecord& record_;
};

// Puts initialize and XMLweblookup into the calls between the subsystems.
void WireXmlLookup(Subsystems& subsystems, XmlSession& session, XmlLookup& lookup);

}  // namespace callvane
