// Test-only loopback server: answers every GET from the same page table and
// request mapping as the shell, so the browser tests see exactly what ships.
// Prints "PORT <n>" once it listens.
#include <httplib.h>

#include <cstdio>

#include "pages.hpp"

int main() {
  httplib::Server server;
  server.Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
    // The raw target, not httplib's decoded path: the page mapping does its own decoding.
    std::string path = req.target.substr(0, req.target.find_first_of("?#"));
    auto page = vexlo::pages::serve(path);
    res.status = page.status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(page.body), page.content_type);
  });
  int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::printf("PORT %d\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
