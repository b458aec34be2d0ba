// The instrument link against real loopback sockets: the line client's messages and
// limits, and the command exchange's outcomes with a scripted fake instrument.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "fake_instrument.h"
#include "link.h"
#include "loopback_plan.h"

using k7test::FakeInstrument;
using k7test::FakeResponse;
using k7test::HangingListener;

namespace k7 {
namespace {

// This executable's loopback block (see fake_instrument.h).
const QString kFake = k7test::LoopbackAddress("test_link", 0);     // the scripted instrument
const QString kHanging = k7test::LoopbackAddress("test_link", 1);  // connects hang here
const QString kNobody = k7test::LoopbackAddress("test_link", 2);   // nothing listens: refused
const QString kSilent = k7test::LoopbackAddress("test_link", 3);   // accepts and never answers

// TTimer is a QObject with a QTimer, which wants an application object on this thread.
class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "test_link";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QCoreApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QCoreApplication> app_;
};
[[maybe_unused]] const auto* const kAppEnvironment =
    ::testing::AddGlobalTestEnvironment(new AppEnvironment);

QByteArray bytes(const char* text) { return QByteArray(text); }

qint64 msSince(const QElapsedTimer& clock) { return clock.elapsed(); }

quint32 networkOrder(const QString& dotted) {
  in_addr address{};
  inet_pton(AF_INET, dotted.toLatin1().constData(), &address);
  return address.s_addr;
}

// ---------------------------------------------------------------------------
// Pure line coding and the busy reduction.

TEST(CommandLineEncoding, SevenBitWithQuestionMarks) {
  struct Case {
    const char* name;
    QString command;
    QByteArray wire;
  };
  const Case cases[] = {
      {"plain", QStringLiteral("MODE?;"), bytes("MODE?;")},
      {"empty", QString(), QByteArray()},
      {"umlaut", QStringLiteral("FILESAVE;M\u00e4\u00dfig;"), bytes("FILESAVE;M??ig;")},
      {"DEL stays", QStringLiteral("A\u007f;"), bytes("A\x7f;")},
      {"first code unit above 7 bits", QStringLiteral("\u0080;"), bytes("?;")},
      {"outside the BMP takes two", QString::fromUtf8("X\xF0\x9F\x98\x80;"), bytes("X??;")},
      {"CR and LF cannot split it", QStringLiteral("FPR;1\r\nMEASURE;"), bytes("FPR;1??MEASURE;")},
      {"lone LF", QStringLiteral("A\nB;"), bytes("A?B;")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeCommandLine(c.command), c.wire);
  }
}

TEST(ReplyLineDecoding, HighBytesBecomeReplacementCharacters) {
  struct Case {
    const char* name;
    QByteArray data;
    QString line;
  };
  const Case cases[] = {
      {"ascii", bytes("1;20;20000;1;1;0"), QStringLiteral("1;20;20000;1;1;0")},
      {"empty", QByteArray(), QString()},
      {"0xE4", bytes("\xE4;1"), QStringLiteral("\uFFFD;1")},
      {"0x7F stays", bytes("\x7F"), QStringLiteral("\u007F")},
      {"0x80 and 0xFF", bytes("\x80\xFF"), QStringLiteral("\uFFFD\uFFFD")},
      {"UTF-8 is not decoded", bytes("\xC3\xA4"), QStringLiteral("\uFFFD\uFFFD")},
      {"CR kept inside", bytes("a\rb"), QStringLiteral("a\rb")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeReplyLine(c.data.constData(), c.data.size()), c.line);
  }
}

TEST(BusyReduction, FirstFieldExactlyBusy) {
  struct Case {
    QString reply;
    QString reduced;
  };
  const Case cases[] = {
      {"BUSY;1", "1"},
      {"BUSY;1;", "1"},
      {"BUSY;0;7", "0"},
      {"BUSY;", ""},
      {"BUSY;;", ""},
      {"BUSY", ""},
      {"busy;1", "busy;1"},
      {"BUSYX;1", "BUSYX;1"},
      {"0;BUSY", "0;BUSY"},
      {" BUSY;1", " BUSY;1"},
      {"", ""},
      {"1;20;20000", "1;20;20000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.toStdString());
    EXPECT_EQ(ReduceBusyReply(c.reply), c.reduced);
  }
}

// ---------------------------------------------------------------------------
// The line client on its own: messages, time limits, line limits.

template <typename E>
std::optional<QString> failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const E& e) {
    return e.Message();
  }
  return std::nullopt;
}

class LineClient : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = std::make_unique<FakeInstrument>(kFake);
    client_.Host = kFake;
    client_.ReadTimeout = 2000;
  }

  std::unique_ptr<FakeInstrument> fake_;
  TIdTCPClient client_;
};

TEST_F(LineClient, ConnectsWritesAndReadsOneLine) {
  fake_->SetReply("VER?;", "2;5");
  client_.Connect();
  EXPECT_TRUE(client_.Connected());
  client_.WriteLn("VER?;");
  EXPECT_EQ(client_.ReadLn(), "2;5");
  client_.Disconnect();
  EXPECT_FALSE(client_.Connected());
  EXPECT_EQ(fake_->Received(), QStringList{"VER?;"});
}

TEST_F(LineClient, RefusedConnectionNamesTheSystemError) {
  client_.Host = kNobody;
  const auto message = failureOf<EIdSocketError>([&] { client_.Connect(); });
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, QStringLiteral("Socket Error # %1\r\nConnection refused.").arg(ECONNREFUSED));
  EXPECT_FALSE(client_.Connected());
}

TEST_F(LineClient, ConnectGivesUpAfterItsTimeLimit) {
  HangingListener hanging(kHanging);
  client_.Host = kHanging;
  client_.ConnectTimeout = 300;
  QElapsedTimer clock;
  clock.start();
  const auto message = failureOf<EIdConnectTimeout>([&] { client_.Connect(); });
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, "Connect timed out.");
  EXPECT_GE(msSince(clock), 280);
  EXPECT_LT(msSince(clock), 900);
  EXPECT_FALSE(client_.Connected());
}

TEST_F(LineClient, EmptyHostIsRefusedBeforeAnyLookup) {
  int lookups = 0;
  client_.SetResolver([&](const QString&, quint32&, QString&) { return ++lookups, 0; });
  client_.Host.clear();
  const auto message = failureOf<EIdHostRequired>([&] { client_.Connect(); });
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, "A Host is required");
  EXPECT_EQ(lookups, 0);
}

TEST_F(LineClient, OnlyNamesGoToTheResolver) {
  struct Case {
    QString host;
    bool looksUp;
  };
  const Case cases[] = {
      {kFake, false},
      {"instrument.test", true},
      {"127.0.0.2.test", true},
  };
  fake_->SetReply("X;", "ok");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host.toStdString());
    QStringList asked;
    client_.SetResolver([&](const QString& host, quint32& ipv4, QString&) {
      asked << host;
      ipv4 = networkOrder(kFake);
      return 0;
    });
    client_.Host = c.host;
    client_.Connect();
    client_.WriteLn("X;");
    EXPECT_EQ(client_.ReadLn(), "ok");
    client_.Disconnect();
    EXPECT_EQ(asked, c.looksUp ? QStringList{c.host} : QStringList{});
  }
}

TEST_F(LineClient, ResolverFailureCarriesHostReasonAndCode) {
  client_.SetResolver([](const QString&, quint32&, QString& reason) {
    reason = "Name or service not known";
    return -2;
  });
  client_.Host = "k7q.invalid";
  const auto message = failureOf<EIdResolveError>([&] { client_.Connect(); });
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, "Error resolving Address k7q.invalid: Name or service not known (-2)");
}

TEST_F(LineClient, ReadTimeOutGivesEmptyLineWithoutFailure) {
  fake_->QueueResponse("A;", FakeResponse::Silent());
  fake_->QueueRawReply("B;", "half a li");  // an incomplete line counts as nothing
  for (const char* command : {"A;", "B;"}) {
    SCOPED_TRACE(command);
    client_.ReadTimeout = 200;
    client_.Connect();
    client_.WriteLn(command);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(client_.ReadLn(), "");
    EXPECT_GE(msSince(clock), 180);
    EXPECT_TRUE(client_.Connected());
    client_.Disconnect();
  }
}

TEST_F(LineClient, ReadTimeOutAppliesToEachWaitNotTheWholeLine) {
  // 13 bytes at 60 ms each take far longer than the 200 ms limit for one wait.
  fake_->SetResponse("MEAS;1;", FakeResponse::Trickle("1;2;3;4;5;6\r\n", 60));
  client_.ReadTimeout = 200;
  client_.Connect();
  client_.WriteLn("MEAS;1;");
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(client_.ReadLn(), "1;2;3;4;5;6");
  EXPECT_GE(msSince(clock), 600);
}

TEST_F(LineClient, PeerClosingBeforeLineEnd) {
  fake_->SetResponse("A;", FakeResponse::Raw("0;1").ThenClose());
  client_.Connect();
  client_.WriteLn("A;");
  const auto message = failureOf<EIdConnClosedGracefully>([&] { client_.ReadLn(); });
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, "Connection Closed Gracefully.");
}

TEST_F(LineClient, PeerResettingTheConnection) {
  fake_->SetResponse("A;", FakeResponse::ResetWithoutReply());
  client_.Connect();
  client_.WriteLn("A;");
  const auto message = failureOf<EIdSocketError>([&] { client_.ReadLn(); });
  ASSERT_TRUE(message);
  EXPECT_EQ(*message,
            QStringLiteral("Socket Error # %1\r\nConnection reset by peer.").arg(ECONNRESET));
}

TEST_F(LineClient, MaxLineLengthCountsTheCarriageReturn) {
  struct Case {
    const char* name;
    QByteArray reply;
    std::optional<QString> line;  // none: the limit is exceeded
  };
  const Case cases[] = {
      {"ten bytes", bytes("0123456789\n"), QStringLiteral("0123456789")},
      {"nine and CR", bytes("012345678\r\n"), QStringLiteral("012345678")},
      {"ten and CR", bytes("0123456789\r\n"), std::nullopt},
      {"eleven", bytes("0123456789A\n"), std::nullopt},
      {"eleven, no line end yet", bytes("0123456789A"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->QueueRawReply("A;", c.reply);
    client_.Connect();
    client_.MaxLineLength = 10;
    client_.WriteLn("A;");
    if (c.line) {
      EXPECT_EQ(client_.ReadLn(), *c.line);
    } else {
      const auto message = failureOf<EIdReadLnMaxLineLengthExceeded>([&] { client_.ReadLn(); });
      ASSERT_TRUE(message);
      EXPECT_EQ(*message, "Max line length exceeded.");
    }
    client_.Disconnect();
  }
}

// ---------------------------------------------------------------------------
// The command exchange.

struct Outcome {
  QString reply;
  bool reachable;
};

class CommandExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = std::make_unique<FakeInstrument>(kFake);
    client_.Host = kFake;
  }

  // Runs one exchange with the flag preset to `reachableBefore`, so that both writes show.
  Outcome exchange(const QString& command, bool reachableBefore, bool pause = false,
                   TTimer* timer = nullptr) {
    bool reachable = reachableBefore;
    const QString reply = Exchange(client_, command, reachable, pause, timer);
    EXPECT_FALSE(client_.Connected()) << "an exchange leaves no connection open";
    return {reply, reachable};
  }

  std::unique_ptr<FakeInstrument> fake_;
  TIdTCPClient client_;
};

TEST_F(CommandExchange, ReplyLines) {
  const QByteArray longLine(256000, 'a');
  struct Case {
    const char* name;
    FakeResponse response;
    QString reply;
  };
  const Case cases[] = {
      {"mode report", FakeResponse::Line("1;20;20000;1;1;0"), "1;20;20000;1;1;0"},
      {"two fields, final ;", FakeResponse::Raw("0;1;\r\n"), "0;1;"},
      {"CR CR LF keeps one CR", FakeResponse::Raw("0;1\r\r\n"), "0;1\r"},
      {"LF alone ends the line", FakeResponse::Raw("0;1\n"), "0;1"},
      {"bare LF", FakeResponse::Raw("\n"), ""},
      {"0xE4", FakeResponse::Raw("\xE4;1\r\n"), QStringLiteral("\uFFFD;1")},
      {"second line is not part of it", FakeResponse::Raw("0;1\r\n2\r\n"), "0;1"},
      {"BUSY;1", FakeResponse::Line("BUSY;1"), "1"},
      {"BUSY;1;", FakeResponse::Line("BUSY;1;"), "1"},
      {"BUSY;", FakeResponse::Line("BUSY;"), ""},
      {"BUSY;;", FakeResponse::Line("BUSY;;"), ""},
      {"BUSY", FakeResponse::Line("BUSY"), ""},
      {"busy;1", FakeResponse::Line("busy;1"), "busy;1"},
      {"BUSYX;1", FakeResponse::Line("BUSYX;1"), "BUSYX;1"},
      {"0;BUSY", FakeResponse::Line("0;BUSY"), "0;BUSY"},
      {"256000 bytes whole", FakeResponse::Raw(longLine + "\n"), QString::fromLatin1(longLine)},
      {"255999 bytes and CR", FakeResponse::Raw(longLine.left(255999) + "\r\n"),
       QString::fromLatin1(longLine.left(255999))},
      {"256000 bytes and CR", FakeResponse::Raw(longLine + "\r\n"), ""},
      {"256001 bytes", FakeResponse::Raw(longLine + "a\n"), ""},
      {"closed before LF", FakeResponse::Raw("0;1").ThenClose(), ""},
      {"closed without a byte", FakeResponse::CloseWithoutReply(), ""},
      {"reset by peer", FakeResponse::ResetWithoutReply(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->ClearReceived();
    fake_->QueueResponse("BUSY?;", c.response);
    const Outcome out = exchange("BUSY?;", false);
    EXPECT_EQ(out.reply, c.reply);
    EXPECT_TRUE(out.reachable);
    EXPECT_EQ(fake_->Received(), QStringList{"BUSY?;"});
  }
}

TEST_F(CommandExchange, CommandArrivesAsOneSevenBitLine) {
  struct Case {
    QString command;
    QString wire;
  };
  const Case cases[] = {
      {"FILESAVE;M\u00e4rz_1;", "FILESAVE;M?rz_1;"},
      {"FILESAVE;a\r\nMEASURE;", "FILESAVE;a??MEASURE;"},
      {"FMIN;-20;", "FMIN;-20;"},
  };
  int finished = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wire.toStdString());
    fake_->ClearReceived();
    EXPECT_TRUE(exchange(c.command, false).reachable);
    // Once the client has gone, everything it sent has been read.
    ASSERT_TRUE(fake_->WaitForConnectionsFinished(++finished, 2000));
    EXPECT_EQ(fake_->Received(), QStringList{c.wire});
  }
}

TEST_F(CommandExchange, WaitsBeforeClosingAndClosesEveryTime) {
  fake_->SetReply("MODE?;", "1;20;20000;1;1;0");
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(exchange("MODE?;", false).reply, "1;20;20000;1;1;0");
  EXPECT_GE(msSince(clock), 50);
  // The fake holds its end open, so it only finishes when the client has closed.
  EXPECT_TRUE(fake_->WaitForConnectionsFinished(1, 2000));
  EXPECT_EQ(fake_->ConnectionsAccepted(), 1);
}

TEST_F(CommandExchange, LeftoverBytesNeverReachTheNextExchange) {
  struct Case {
    const char* name;
    FakeResponse first;
  };
  const Case cases[] = {
      {"second line after the reply", FakeResponse::Raw("0;1\r\nBUSY;1\r\n2;3\r\n")},
      {"half a line, then nothing", FakeResponse::Raw("0;1\r\n2;")},
      {"too long a line", FakeResponse::Raw(QByteArray(256001, 'x') + "\r\n9\r\n")},
  };
  fake_->SetReply("MODE?;", "1;20;20000;1;1;0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->QueueResponse("A;", c.first);
    exchange("A;", false);
    const Outcome next = exchange("MODE?;", false);
    EXPECT_EQ(next.reply, "1;20;20000;1;1;0");
    EXPECT_TRUE(next.reachable);
  }
}

TEST_F(CommandExchange, RefusedConnectionIsAnEmptyAnswerAtOnce) {
  client_.Host = kNobody;
  QElapsedTimer clock;
  clock.start();
  const Outcome out = exchange("BUSY?;", false);
  EXPECT_LT(msSince(clock), 500);
  EXPECT_EQ(out.reply, "");
  EXPECT_TRUE(out.reachable);
}

TEST_F(CommandExchange, ConnectTimeOutClearsReachable) {
  HangingListener hanging(kHanging);
  client_.Host = kHanging;
  QElapsedTimer clock;
  clock.start();
  const Outcome out = exchange("BUSY?;", true);
  EXPECT_GE(msSince(clock), 950);
  EXPECT_LT(msSince(clock), 2000);
  EXPECT_EQ(out.reply, "");
  EXPECT_FALSE(out.reachable);
}

TEST_F(CommandExchange, SilentInstrumentGivesEmptyReplyAfterFifteenSeconds) {
  FakeInstrument silent(kSilent);
  silent.SetUnknownResponse(FakeResponse::Silent());
  client_.Host = kSilent;
  QElapsedTimer clock;
  clock.start();
  const Outcome out = exchange("VER?;", false);
  EXPECT_GE(msSince(clock), 15000);
  EXPECT_LT(msSince(clock), 17000);
  EXPECT_EQ(out.reply, "");
  EXPECT_TRUE(out.reachable);
}

TEST_F(CommandExchange, EmptyHostIsAnEmptyAnswer) {
  client_.Host.clear();
  const Outcome out = exchange("VER?;", false);
  EXPECT_EQ(out.reply, "");
  EXPECT_TRUE(out.reachable);
}

TEST_F(LineClient, LocalhostInAnyCaseResolvesToTheLoopbackAddressWithoutTheResolver) {
  int lookups = 0;
  client_.SetResolver([&](const QString&, quint32&, QString&) { return ++lookups, 0; });
  for (const char* host : {"LOCALHOST", "localhost", "LocalHost"}) {
    SCOPED_TRACE(host);
    client_.Host = host;
    EXPECT_EQ(client_.ResolveHost(), networkOrder(QStringLiteral("127.0.0.1")));
  }
  client_.Host = QStringLiteral("localhost.test");
  client_.ResolveHost();
  EXPECT_EQ(lookups, 1);
}

TEST_F(CommandExchange, LocalhostInAnyCaseReachesTheLoopbackAddress) {
  // 127.0.0.1 belongs to a running simulator or instrument on this machine: the suite
  // only listens there in a network namespace of its own.
  if (qEnvironmentVariableIsEmpty("K7_TEST_NETNS")) {
    GTEST_SKIP() << "127.0.0.1 is shared here (no network namespace of the tests' own)";
  }
  FakeInstrument local(QStringLiteral("127.0.0.1"));
  local.SetReply("VER?;", "2;5");
  int lookups = 0;
  client_.SetResolver([&](const QString&, quint32&, QString&) { return ++lookups, 0; });
  for (const char* host : {"LOCALHOST", "localhost", "LocalHost"}) {
    SCOPED_TRACE(host);
    client_.Host = host;
    const Outcome out = exchange("VER?;", false);
    EXPECT_EQ(out.reply, "2;5");
    EXPECT_TRUE(out.reachable);
  }
  EXPECT_EQ(lookups, 0);
  EXPECT_EQ(local.Received(), (QStringList{"VER?;", "VER?;", "VER?;"}));
}

TEST_F(CommandExchange, UnresolvableHostIsATimeOutOnlyWhenTheMessageSaysTime) {
  struct Case {
    QString host;
    QString reason;
    int code;
    bool reachable;
  };
  const Case cases[] = {
      {"k7q.invalid", "Name or service not known", -2, true},
      {"timeserver.invalid", "Name or service not known", -2, false},
      {"k7q.invalid", "Lookup timed out", -3, false},
      {"k7q.invalid", "Time limit reached", -3, true},  // "Time" is not "time"
      {"TIMESERVER.invalid", "Temporary failure in name resolution", -3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.host + " / " + c.reason).toStdString());
    client_.SetResolver([&](const QString&, quint32&, QString& reason) {
      reason = c.reason;
      return c.code;
    });
    client_.Host = c.host;
    const Outcome out = exchange("BUSY?;", !c.reachable);
    EXPECT_EQ(out.reply, "");
    EXPECT_EQ(out.reachable, c.reachable);
  }
  EXPECT_EQ(fake_->ConnectionsAccepted(), 0);
}

TEST_F(CommandExchange, PauseFlagSwitchesTheTimerInEveryOutcome) {
  enum class Road { Answer, Refused, TimeOut };
  struct Case {
    const char* name;
    Road road;
    bool pause;
    bool timerBefore;
    bool timerAfter;
  };
  const Case cases[] = {
      {"answer, pause, timer off", Road::Answer, true, false, true},
      {"answer, pause, timer on", Road::Answer, true, true, true},
      {"answer, no pause, timer off", Road::Answer, false, false, false},
      {"answer, no pause, timer on", Road::Answer, false, true, true},
      {"refused, pause, timer off", Road::Refused, true, false, true},
      {"time-out, pause, timer off", Road::TimeOut, true, false, true},
      {"time-out, no pause, timer on", Road::TimeOut, false, true, true},
      {"time-out, no pause, timer off", Road::TimeOut, false, false, false},
  };
  HangingListener hanging(kHanging);
  fake_->SetReply("FFT;", "0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTimer timer(nullptr, 1000);
    timer.SetEnabled(c.timerBefore);
    // The lookup runs inside the exchange: it shows the timer and flag while it runs.
    std::optional<bool> timerDuring;
    bool reachable = true;
    client_.SetResolver([&](const QString&, quint32& ipv4, QString&) {
      timerDuring = timer.Enabled();
      EXPECT_FALSE(reachable) << "the flag is cleared before the connect";
      const QString address =
          c.road == Road::Answer ? kFake : (c.road == Road::Refused ? kNobody : kHanging);
      ipv4 = networkOrder(address);
      return 0;
    });
    client_.Host = "instrument.test";
    Exchange(client_, "FFT;", reachable, c.pause, &timer);
    ASSERT_TRUE(timerDuring);
    EXPECT_EQ(*timerDuring, c.pause ? false : c.timerBefore);
    EXPECT_EQ(timer.Enabled(), c.timerAfter);
    EXPECT_EQ(reachable, c.road != Road::TimeOut);
  }
}

TEST_F(CommandExchange, PauseFlagWithoutATimerIsHarmless) {
  fake_->SetReply("Z;", "0");
  const Outcome out = exchange("Z;", false, true, nullptr);
  EXPECT_EQ(out.reply, "0");
  EXPECT_TRUE(out.reachable);
}

}  // namespace
}  // namespace k7
