/*
 * Runs the opening and closing of the link's UDP sockets against real loopback sockets.
 * initCommSystem creates the receive socket and the client sockets and fills the endpoints from
 * the cabin's modules and calibrator. closeSockets closes the client side and leaves a bound
 * receive socket for the next start. Both work on linkProcess.sockets, which outlives a single
 * start, so the long test depends on the order of its steps. Results are checked in that state and
 * in the log, which the fixture redirects to a temporary file and empties at each reading.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../support/cabin_config.h"
#include "../support/testdir.h"
#include "core/state.h"
#include "frames_fixture.h"
#include "link/link_state.h"

namespace zrn {
namespace {

using test::endpointAddr;

class Sockets : public test::LinkTest {
 protected:
  // Sends the log to an existing, empty file in the test's own directory. Setting logCreated by
  // hand stands in for creating the log in the normal way, so the old flag is kept for TearDown.
  void SetUp() override {
    test::LinkTest::SetUp();
    copyText(process.logFileName, sizeof process.logFileName, dir_.file("log.txt"));
    test::writeFile(dir_.file("log.txt"), "");
    savedLogCreated_ = process.logCreated;
    process.logCreated = true;
  }
  void TearDown() override {
    // Comes first because closing writes to the log, which still needs its file name and flag.
    closeSockets();
    process.logCreated = savedLogCreated_;
    process.logFileName[0] = '\0';
    test::LinkTest::TearDown();
  }
  // Returns the lines written since the previous call and then empties the file, so each check
  // sees only the step just done. A call whose result is ignored serves to discard old lines.
  std::vector<std::string> log() {
    std::vector<std::string> lines;
    std::string all = test::readFile(dir_.file("log.txt"));
    std::size_t start = 0;
    while (start < all.size()) {
      std::size_t end = all.find('\n', start);
      if (end == std::string::npos) end = all.size();
      std::string line = all.substr(start, end - start);
      // Cuts the prefix up to the first ": " only. Later ones belong to the message, so
      // "initCommSystem: ..." keeps its own colon.
      const std::size_t colon = line.find(": ");
      lines.push_back(colon == std::string::npos ? line : line.substr(colon + 2));
      start = end + 1;
    }
    test::writeFile(dir_.file("log.txt"), "");
    return lines;
  }
  // Expected texts are written in UTF-8 here but logged in code page 1252, so they are converted
  // before the comparison. The whole line must match.
  static bool has(const std::vector<std::string>& lines, const std::string& utf8) {
    return std::find(lines.begin(), lines.end(), test::cp1252(utf8.c_str())) != lines.end();
  }
  // Counts by the start of the line, for messages that end in a varying number or address.
  static int count(const std::vector<std::string>& lines, const std::string& prefix) {
    const std::string p = test::cp1252(prefix.c_str());
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.compare(0, p.size(), p) == 0;
    }));
  }
  // A local UDP port that nothing holds at the moment.
  static uint16_t freePort() {
    // Tries 100 ports by binding a probe socket and closing it again. 0 means none was free, so it
    // is not usable as a port.
    for (uint16_t p = 43234; p < 43334; ++p) {
      platform::Socket s = platform::udpSocket();
      const bool ok = platform::socketBind(s, platform::Endpoint{0, p});
      platform::socketClose(s);
      if (ok) return p;
    }
    return 0;
  }
  test::TempDir dir_;
  bool savedLogCreated_ = false;
};

// The whole life of the set in one process: a start whose bind fails, a start that
// binds, and a later start that reuses the receive socket.
TEST_F(Sockets, StartsBindOnceAndFillEveryEndpoint) {
  // One module of each kind that matters: ordinary (0), FAKE (-1), two motion controllers (5 and
  // 8) and VIRTUAL (99).
  addModule(0, 0, "127.0.0.2");
  addModule(1, -1, "127.0.0.9");
  addModule(2, 5, "127.0.0.3");
  addModule(3, 8, "127.0.0.4");
  addModule(4, 99, "127.0.0.5");
  cabin.modules[4].port = 1800;
  copyText(cabin.settings.calibrator.ip, sizeof cabin.settings.calibrator.ip, "127.0.0.7");

  // Port taken by a socket without address reuse: the bind fails.
  ASSERT_FALSE(linkProcess.sockets.receiveSocketsCreated) << "needs a fresh process";
  const uint16_t taken = freePort();
  ASSERT_NE(taken, 0);
  platform::Socket holder = platform::udpSocket();
  // Stays open until the end of the test, so the freePort() call further down cannot return the
  // same port.
  ASSERT_TRUE(platform::socketBind(holder, platform::Endpoint{0, taken}));
  linkProcess.sockets.generalReceivePort = taken;
  EXPECT_FALSE(initCommSystem());
  std::vector<std::string> lines = log();
  EXPECT_TRUE(has(lines, "ERROR SOCKETS S2x11: -1-" + std::to_string(platform::socketLastError()) +
                             " en puerto: " + std::to_string(taken)));
  EXPECT_FALSE(linkProcess.sockets.receiveSocketsCreated);
  EXPECT_TRUE(closeSockets());
  // Only the number is kept, to recognise it when the next start gets it again.
  const platform::Socket unbound = linkProcess.sockets.generalReceiveSocket;
  // Discards the lines of the close.
  log();

  const uint16_t port = freePort();
  linkProcess.sockets.generalReceivePort = port;
  ASSERT_TRUE(initCommSystem());
  lines = log();
  // The failed start's unbound socket was closed, not leaked: the new one takes its
  // number (POSIX hands out the lowest free descriptor).
  EXPECT_EQ(linkProcess.sockets.generalReceiveSocket, unbound);
  EXPECT_TRUE(has(lines, "Creando SOCKET recepcion general telvo..."));
  EXPECT_TRUE(has(lines, "SOCKET recepción creados correctamente"));
  EXPECT_TRUE(has(lines, "SOCKET recepcion general TELVO arrancado en puerto: " + std::to_string(port)));
  // The FAKE module gets a client socket too, though no endpoint; that is why all five sockets are
  // valid below.
  EXPECT_EQ(count(lines, "Creando SOCKET cliente para conexión con módulo "), 5);
  EXPECT_TRUE(has(lines, "initCommSystem: No se arranca cliente UDP con modulo 1 - se ha especificado tipo FAKE (-1)"));
  EXPECT_TRUE(has(lines, "initCommSystem: Arrancando cliente UDP comunicacion con modulo  0 :: 127.0.0.2:1234...OK"));
  EXPECT_TRUE(has(lines, "initCommSystem: Arrancando cliente UDP comunicacion con modulo VIRTUAL 4 :: 127.0.0.5:1800...OK"));
  EXPECT_TRUE(has(lines, "initCommSystem: Arrancando cliente UDP comunicacion con Calibrador :: 127.0.0.7:1512...OK"));
  // Modules 0, 2, 3 and 4 plus the calibrator.
  EXPECT_EQ(count(lines, "initCommSystem: Arrancando"), 5);  // not for the FAKE module
  EXPECT_TRUE(linkProcess.sockets.receiveSocketsCreated);
  for (int i = 0; i < 5; ++i) EXPECT_NE(linkProcess.sockets.moduleClientSocket[i], platform::kInvalidSocket) << i;
  EXPECT_EQ(linkProcess.sockets.moduleEndpoint[0].addr, endpointAddr("127.0.0.2"));
  EXPECT_EQ(linkProcess.sockets.moduleEndpoint[0].port, 1234);
  EXPECT_EQ(linkProcess.sockets.moduleEndpoint[1].addr, 0u);
  EXPECT_EQ(linkProcess.sockets.moduleEndpoint[4].port, 1800);
  EXPECT_EQ(linkProcess.sockets.motionCommandEndpoint.addr, endpointAddr("127.0.0.4"));  // the later of types 5 and 8
  EXPECT_EQ(linkProcess.sockets.motionCommandEndpoint.port, 1510);
  EXPECT_EQ(linkProcess.sockets.calibratorEndpoint.addr, endpointAddr("127.0.0.7"));
  EXPECT_EQ(linkProcess.sockets.calibratorEndpoint.port, 1512);

  // The receive socket works: a datagram to the port arrives.
  platform::Socket tx = platform::udpSocket();
  const uint8_t hello[2] = {0, 0};
  platform::socketSendTo(tx, hello, 2, platform::Endpoint{endpointAddr("127.0.0.1"), port});
  uint8_t buf[8];
  int n = -1;
  // The receive does not wait, so it is retried with 1 ms pauses up to 500 times. A negative
  // result is taken as nothing received yet.
  for (int i = 0; i < 500 && n < 0; ++i) {
    n = platform::socketRecvFrom(linkProcess.sockets.generalReceiveSocket, buf, sizeof buf, nullptr, nullptr);
    if (n < 0) platform::sleepMs(1);
  }
  EXPECT_EQ(n, 2);
  platform::socketClose(tx);

  const platform::Socket receive = linkProcess.sockets.generalReceiveSocket;
  EXPECT_TRUE(closeSockets());
  lines = log();
  EXPECT_TRUE(has(lines, "_closeCon: Intento 1 para cerrar socket cliente de modulo 4 con resultado 0"));
  EXPECT_TRUE(has(lines, "_closeCon: Intento 1 para cerrar socket Calibrator con resultado 0"));
  EXPECT_TRUE(has(lines, "_closeCon: Intento 1 para cerrar socket RemoteSocketCommand con resultado 0"));
  // Five module sockets, the calibrator and the remote command socket, each closed at the first
  // try.
  EXPECT_EQ(count(lines, "_closeCon: "), 7);
  EXPECT_EQ(linkProcess.sockets.generalReceiveSocket, receive);  // stays for the next start

  // Next start: no new receive socket, no bind, one module fewer.
  cabin.moduleCount = 4;
  ASSERT_TRUE(initCommSystem());
  lines = log();
  EXPECT_TRUE(has(lines, "SOCKET servidor ya estaba creado, por lo que no se creará nuevamente"));
  EXPECT_EQ(count(lines, "SOCKET recepcion general TELVO arrancado"), 0);
  EXPECT_EQ(count(lines, "Creando SOCKET cliente"), 4);
  // Same descriptor as before the close: the port stays bound from one start to the next.
  EXPECT_EQ(linkProcess.sockets.generalReceiveSocket, receive);
  EXPECT_EQ(linkProcess.sockets.motionCommandEndpoint.addr, endpointAddr("127.0.0.4"));

  // A cabin without a motion controller keeps no endpoint of the previous one.
  EXPECT_TRUE(closeSockets());
  // Leaves no module of type 5 or 8. The endpoint must be cleared on each start, or motion
  // commands would still go to 127.0.0.4.
  cabin.modules[2].type = 0;
  cabin.modules[3].type = -1;
  ASSERT_TRUE(initCommSystem());
  EXPECT_EQ(linkProcess.sockets.motionCommandEndpoint.port, 0);
  EXPECT_EQ(linkProcess.sockets.motionCommandEndpoint.addr, 0u);
  EXPECT_EQ(linkProcess.sockets.moduleEndpoint[3].addr, 0u);  // now FAKE: never sent to
  EXPECT_EQ(linkProcess.sockets.moduleEndpoint[2].port, 1234);
  platform::socketClose(holder);
}

// A socket that will not close is tried 50 times, then given up, and the remaining ones are still
// closed. The result is false if one of them failed.
TEST_F(Sockets, CloseTriesFiftyTimesAndGoesOn) {
  linkProcess.sockets.moduleClientSocket[0] = platform::udpSocket();
  linkProcess.sockets.moduleClientSocket[1] = 1 << 20;  // no such descriptor: every close fails
  linkProcess.sockets.moduleClientSocket[2] = platform::udpSocket();
  linkProcess.sockets.calibratorSocket = platform::udpSocket();
  linkProcess.sockets.remoteSocketCommand = platform::udpSocket();
  EXPECT_FALSE(closeSockets());
  const std::vector<std::string> lines = log();
  // 54 attempts: 50 for the bad descriptor and one for each of the other four.
  EXPECT_EQ(count(lines, "_closeCon: Intento "), 1 + 50 + 1 + 1 + 1);
  EXPECT_TRUE(has(lines, "_closeCon: Intento 50 para cerrar socket cliente de modulo 1 con resultado -1"));
  EXPECT_TRUE(has(lines, "_closeCon: Intento 1 para cerrar socket cliente de modulo 2 con resultado 0"));
  EXPECT_TRUE(has(lines, "_closeCon: Intento 1 para cerrar socket RemoteSocketCommand con resultado 0"));
  // The one that failed is forgotten as well, which is why the second close below has nothing to
  // try and returns true.
  for (platform::Socket s : linkProcess.sockets.moduleClientSocket) EXPECT_EQ(s, platform::kInvalidSocket);
  // Nothing left open: a second close closes nothing and succeeds.
  EXPECT_TRUE(closeSockets());
  EXPECT_EQ(count(log(), "_closeCon: "), 0);
}

TEST_F(Sockets, EndpointOfTextAddresses) {
  EXPECT_EQ(endpointOf("127.0.0.2", 1234).addr, endpointAddr("127.0.0.2"));
  EXPECT_EQ(endpointOf("127.0.0.2", 1234).port, 1234);
  // An address needs four parts of at most 255 and nothing after them, not even a space. Other
  // text gives all bits set instead of an error.
  for (const char* bad : {"", "NONAME", "127.0.0", "300.1.1.1", "1.2.3.4 "})
    EXPECT_EQ(endpointOf(bad, 1).addr, 0xFFFFFFFFu) << bad;
}

}  // namespace
}  // namespace zrn
