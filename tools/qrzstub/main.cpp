// qrz-stub: a stand-in for the QRZ services on loopback, for tests and the demo.
#include <httplib.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "StubOptions.h"
#include "UpdateService.h"
#include "WebSite.h"
#include "XmlService.h"

namespace {

// Goes to standard error, also for --help, so it never mixes with the port number on standard
// output.
constexpr const char* kUsage =
    "Usage: qrz-stub [--port N] [--user NAME] [--password PW] [--message TEXT]\n"
    "               [--update-version X.Y.Z] [--update-files DIR]\n"
    "Serves the QRZ XML data service and web site on 127.0.0.1 (port 0 or none: a free port)\n"
    "and prints the port on the first line of standard output. Call signs: ZZ9ZZZ, ZZ8AB, ZZ2XY,\n"
    "ZZ7CR (line breaks and \"|\" in values); any other is not found; an XML query for ZZ0SLOW\n"
    "waits for GET /stub/release. The web site's /db/ZZMULTI page lists several matches.\n"
    "For clients' bounds: /stub/web/hop/N redirects N times, /stub/web/away?to=ADDRESS once,\n"
    "/stub/web/big?bytes=N is N bytes long. A web login with remember=on gets a cookie kept a day.\n"
    "With --update-version, /files/Callvane.txt names that version (else it is not found).\n"
    "With --update-files, /files/NAME serves DIR/NAME (plain names only; else not found).\n";

}  // namespace

int main(int argc, char** argv) {
  qrzstub::StubOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option given last, without its value, matches no branch below and ends in the usage text.
    const bool has_value = i + 1 < argc;
    if (arg == "--port" && has_value) {
      options.port = std::atoi(argv[++i]);
    } else if (arg == "--user" && has_value) {
      options.user = argv[++i];
    } else if (arg == "--password" && has_value) {
      options.password = argv[++i];
    } else if (arg == "--message" && has_value) {
      options.message = argv[++i];
    } else if (arg == "--update-version" && has_value) {
      options.update_version = argv[++i];
    } else if (arg == "--update-files" && has_value) {
      options.update_files = argv[++i];
    } else {
      std::cerr << kUsage;
      // 64 is the customary exit status for wrong command-line usage; asking for help counts as
      // success.
      return arg == "--help" ? 0 : 64;
    }
  }

  httplib::Server server;
  // As web servers do on kept-alive connections: a reply written in parts is not held back
  // waiting for the client's delayed acknowledgement.
  server.set_tcp_nodelay(true);
  // The service works on its own copy of the options, so a message set later through /stub/message
  // does not change the ones used below. The services must live until listening ends, since their
  // handlers point back to them.
  qrzstub::XmlService xml(options);
  xml.Register(server);
  qrzstub::WebSite web(options);
  web.Register(server);
  qrzstub::UpdateService update(options.update_version, options.update_files);
  update.Register(server);

  // bind_to_port only tells whether it worked, while bind_to_any_port returns the port chosen or a
  // negative number. Both are brought to one value here, with -1 for failure.
  const int port = options.port > 0 ? (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1)
                                    : server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::cerr << "qrz-stub: cannot listen on 127.0.0.1\n";
    return 1;
  }
  // Printed after binding, so the number is final, and flushed by endl, because the next call
  // blocks and a parent reading a pipe would otherwise wait for it.
  std::cout << port << std::endl;
  return server.listen_after_bind() ? 0 : 1;
}
