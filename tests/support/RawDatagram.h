#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace callvane::test {

// Sends bytes as one datagram to a window's socket, bypassing the adapter, optionally with
// forged sender credentials (only root may claim another user). What sendmsg returned.
inline ssize_t SendRawDatagram(const std::filesystem::path& socket_path, const std::string& bytes,
                               const ucred* cred = nullptr) {
  const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof(addr.sun_path) - 1);
  iovec iov{const_cast<char*>(bytes.data()), bytes.size()};
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(ucred))] = {};
  msghdr m{};
  m.msg_name = &addr;
  m.msg_namelen = sizeof(addr);
  m.msg_iov = &iov;
  m.msg_iovlen = 1;
  if (cred != nullptr) {
    m.msg_control = control;
    m.msg_controllen = sizeof(control);
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_CREDENTIALS;
    c->cmsg_len = CMSG_LEN(sizeof(ucred));
    std::memcpy(CMSG_DATA(c), cred, sizeof(ucred));
  }
  const ssize_t n = sendmsg(fd, &m, 0);
  close(fd);
  return n;
}

}  // namespace callvane::test
