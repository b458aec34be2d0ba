// The instrument link against real loopback sockets: the line client's messages and
// limits, and the command exchange's outcomes with a scripted fake instrument.
#include <arpa/inet.h>
#include <gtest/gtest.h>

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
#include "scripted_link.h"
#include "test_app.h"

using k7test::FakeInstrument;
using k7test::FakeResponse;
using k7test::HangingListener;
using k7test::kPatienceMs;

namespace k7 {
namespace {

// This executable's loopback block (see loopback_plan.h).
const QString kFake = k7test::LoopbackAddress("test_link", 0);     // the scripted instrument
const QString kHanging = k7test::LoopbackAddress("test_link", 1);  // connects hang here
const QString kNobody = k7test::LoopbackAddress("test_link", 2);   // nothing listens: refused
const QString kSilent = k7test::LoopbackAddress("test_link", 3);   // accepts and never answers

// Builds the bytes from a NUL-terminated literal, so the bytes stop at the first NUL and no test
// data made with it holds a NUL byte.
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
  // One row: a label for the trace, the command as text, and the exact bytes expected on the wire.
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
    // SCOPED_TRACE adds the row's label to any failure in this iteration, so a failing row can be
    // told apart from the others.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeCommandLine(c.command), c.wire);
  }
}

// Bytes below 0x80 keep their code point, and each byte from 0x80 up becomes one U+FFFD. So the
// UTF-8 "ä" (C3 A4) gives two replacement characters rather than one "ä". A CR inside the data is
// kept as it is.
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
    // The decoder gets a pointer and a length, so it does not rely on a terminating NUL.
    EXPECT_EQ(DecodeReplyLine(c.data.constData(), c.data.size()), c.line);
  }
}

// When the first ';'-separated field is exactly "BUSY" (case-sensitive, with no leading blank),
// the reply shrinks to its second field, or "" if there is none. "BUSY;0;7" gives "0" and "BUSY"
// gives "". Any other reply, including "busy;1" or "0;BUSY", comes back unchanged.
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
      {"\xE4;BUSY", "\xE4;BUSY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.toStdString());
    EXPECT_EQ(ReduceBusyReply(c.reply), c.reduced);
    // The reduction on the received bytes agrees, also around bytes from 0x80 up.
    EXPECT_EQ(ReduceBusyReply(c.reply.toLatin1()), c.reduced.toLatin1());
    // Prefixing "BUSY;\xE4" makes the first field "BUSY", so the result must be 0xE4 followed by
    // the first field of the row's reply. For "1;20;20000" that is "BUSY;\xE41;20;20000", which
    // gives "\xE41". For "" it gives "\xE4" alone.
    EXPECT_EQ(ReduceBusyReply("BUSY;\xE4" + c.reply.toLatin1()),
              "\xE4" + c.reply.toLatin1().split(';')[0]);
  }
}

// ---------------------------------------------------------------------------
// The line client on its own: messages, time limits, line limits.

template <typename E>
std::optional<QString> failureOf(const std::function<void()>& action) {
  // Runs the action and returns the message of an E it throws. An exception of any other type is
  // not caught here and passes on to the test.
  try {
    action();
  } catch (const E& e) {
    return e.Message();
  }
  // No E was thrown. Every caller then fails at its ASSERT_TRUE on the result.
  return std::nullopt;
}

// Each test gets a fresh fake instrument at kFake and a client aimed at it. client_ is declared
// after fake_, so it is destroyed first, and its connection goes before the fake does.
class LineClient : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = std::make_unique<FakeInstrument>(kFake);
    client_.Host = kFake;
    // A generous read limit, so that a test expecting a reply does not hang if the fake fails.
    // Tests about time limits set their own values.
    client_.ReadTimeout = kPatienceMs;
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
  // The fake records each received line without its line end.
  EXPECT_EQ(fake_->Received(), QStringList{"VER?;"});
}

TEST_F(LineClient, RefusedConnectionNamesTheSystemError) {
  client_.Host = kNobody;
  const auto message = failureOf<EIdSocketError>([&] { client_.Connect(); });
  ASSERT_TRUE(message);
  // The message carries the system's errno number after "Socket Error # ", then CR LF and the
  // text.
  EXPECT_EQ(*message, QStringLiteral("Socket Error # %1\r\nConnection refused.").arg(ECONNREFUSED));
  EXPECT_FALSE(client_.Connected());
}

// The connect keeps to its own limit, not to the far longer one of the read.
TEST_F(LineClient, ConnectGivesUpAfterItsTimeLimit) {
  // The listener at kHanging leaves connects pending. The connect can then end only through
  // ConnectTimeout.
  HangingListener hanging(kHanging);
  client_.Host = kHanging;
  client_.ConnectTimeout = 1000;
  client_.ReadTimeout = 15000;
  QElapsedTimer clock;
  clock.start();
  const auto message = failureOf<EIdConnectTimeout>([&] { client_.Connect(); });
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, "Connect timed out.");
  EXPECT_GE(msSince(clock), 1000);
  // The lower bound shows that the full 1000 ms connect limit was waited. An upper bound of half
  // the 15000 ms read limit shows the read's limit was not used for the connect.
  EXPECT_LT(msSince(clock), 7500);
  EXPECT_FALSE(client_.Connected());
}

TEST_F(LineClient, EmptyHostIsRefusedBeforeAnyLookup) {
  int lookups = 0;
  // The comma operator counts the call and still returns 0 as the lookup's result.
  client_.SetResolver([&](const QString&, quint32&, QString&) { return ++lookups, 0; });
  client_.Host.clear();
  const auto message = failureOf<EIdHostRequired>([&] { client_.Connect(); });
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, "A Host is required");
  EXPECT_EQ(lookups, 0);
}

// A dotted address is connected to directly. Anything else, even a name beginning like an address,
// goes to the resolver. The resolver answers with kFake's address, so every row reaches the fake
// and reads "ok".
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
    // The resolver is replaced in each row, so `asked` holds only that row's lookups.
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

// A nonzero result from the resolver becomes EIdResolveError. The message is built as "Error
// resolving Address <host>: <reason> (<code>)".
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

// A read that waits out its limit returns "" instead of raising, and the connection stays open.
// That holds both when nothing comes and when the bytes stop short of a line end.
TEST_F(LineClient, ReadTimeOutGivesEmptyLineWithoutFailure) {
  fake_->QueueResponse("A;", FakeResponse::Silent());
  fake_->QueueRawReply("B;", "half a li");  // an incomplete line counts as nothing
  for (const char* command : {"A;", "B;"}) {
    SCOPED_TRACE(command);
    client_.ReadTimeout = 200;
    // Each command gets its own connection, closed at the end of the iteration.
    client_.Connect();
    client_.WriteLn(command);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(client_.ReadLn(), "");
    EXPECT_GE(msSince(clock), 200);
    EXPECT_TRUE(client_.Connected());
    client_.Disconnect();
  }
}

TEST_F(LineClient, ReadTimeOutAppliesToEachWaitNotTheWholeLine) {
  // 25 bytes 40 ms apart take about twice the limit for one wait, each wait a tenth of it.
  fake_->SetResponse("MEAS;1;", FakeResponse::Trickle("1;2;3;4;5;6;7;8;9;10;11\r\n", 40));
  client_.ReadTimeout = 500;
  client_.Connect();
  client_.WriteLn("MEAS;1;");
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(client_.ReadLn(), "1;2;3;4;5;6;7;8;9;10;11");
  // More than 500 ms passed in all and the read still succeeded. Only one gap longer than the
  // limit would have ended it.
  EXPECT_GT(msSince(clock), client_.ReadTimeout);
}

// A read time-out of 0 sets no limit: a reply that is long in coming is still read.
TEST_F(LineClient, ReadTimeOutOfZeroWaitsForTheLine) {
  // The reply comes 300 ms late. With ReadTimeout at 0 the client still waits for it.
  fake_->SetResponse("VER?;", FakeResponse::Delayed(300, "2;5"));
  client_.ReadTimeout = 0;
  client_.Connect();
  client_.WriteLn("VER?;");
  EXPECT_EQ(client_.ReadLn(), "2;5");
}

// The peer closes after "0;1" without a line end. The partial line is not returned; the read
// raises instead.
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

// With a limit of 10, a CR before the LF counts toward the length. "0123456789\n" (10 bytes) and
// "012345678\r\n" (9 plus CR) pass. "0123456789\r\n" (11) fails. Eleven bytes fail even before any
// line end arrives.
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
    // The limit is set after Connect and still applies to the next ReadLn.
    client_.MaxLineLength = 10;
    client_.WriteLn("A;");
    if (c.line) {
      EXPECT_EQ(client_.ReadLn(), *c.line);
    } else {
      const auto message = failureOf<EIdReadLnMaxLineLengthExceeded>([&] { client_.ReadLn(); });
      ASSERT_TRUE(message);
      EXPECT_EQ(*message, "Max line length exceeded.");
    }
    // Each row uses its own connection, so no bytes from one row reach the next.
    client_.Disconnect();
  }
}

// ---------------------------------------------------------------------------
// The command exchange.

struct Outcome {
  // The decoded reply and the reachable flag as the exchange left them.
  QString reply;
  bool reachable;
};

// No time limits are set here: test EveryExchangeSetsTheClientsTimeLimits shows that Exchange
// writes them into the client itself.
class CommandExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = std::make_unique<FakeInstrument>(kFake);
    client_.Host = kFake;
  }

  // Runs one exchange with the flag preset to `reachableBefore`, so that both writes show.
  Outcome exchange(const QString& command, bool reachableBefore, const LinkTimings& timings = {}) {
    bool reachable = reachableBefore;
    // Exchange returns raw bytes. They are decoded here the same way the line client's decoding
    // tests expect.
    const QByteArray bytes = Exchange(client_, command, reachable, timings);
    const QString reply = DecodeReplyLine(bytes.constData(), bytes.size());
    // Every outcome must end disconnected, failures included.
    EXPECT_FALSE(client_.Connected()) << "an exchange leaves no connection open";
    return {reply, reachable};
  }

  std::unique_ptr<FakeInstrument> fake_;
  TIdTCPClient client_;
};

// Brace initialisation follows this order, as the later {200, 300, 0} shows: connect limit, then
// read limit, then the pause before closing.
TEST(LinkTimings, DefaultsAreOneSecondFifteenSecondsAndFiftyMilliseconds) {
  const LinkTimings timings;
  EXPECT_EQ(timings.ConnectTimeout, 1000);
  EXPECT_EQ(timings.ReadTimeout, 15000);
  EXPECT_EQ(timings.Pause, 50);
}

// The client's own limits are preset to other values, so the test can show that the link
// overwrites them. It also sets MaxLineLength to 256000.
TEST_F(CommandExchange, EveryExchangeSetsTheClientsTimeLimits) {
  fake_->SetReply("VER?;", "2;5");
  client_.ConnectTimeout = 0;
  client_.ReadTimeout = 5000;
  TTcpLink link(client_);
  bool reachable = false;
  EXPECT_EQ(link.Exchange("VER?;", reachable), "2;5");
  EXPECT_TRUE(reachable);
  EXPECT_EQ(client_.ConnectTimeout, 1000);
  EXPECT_EQ(client_.ReadTimeout, 15000);
  EXPECT_EQ(client_.MaxLineLength, 256000);

  // A pause of 0 skips the wait before closing.
  TTcpLink quick(client_, {200, 300, 0});
  EXPECT_EQ(quick.Exchange("VER?;", reachable), "2;5");
  EXPECT_EQ(client_.ConnectTimeout, 200);
  EXPECT_EQ(client_.ReadTimeout, 300);
}

// Every way the instrument answers leaves reachable true. A close, a reset or an overlong line
// gives "" rather than an exception. Only the first line counts, an LF alone ends it, and a single
// CR before the LF is dropped, so "0;1\r\r\n" keeps one CR. The limit is 256000 bytes, with a CR
// counted: 256000+LF passes, 255999+CR passes, 256000+CR gives "".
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
    // Clears the record, so each row checks only the line it sent.
    fake_->ClearReceived();
    fake_->QueueResponse("BUSY?;", c.response);
    // The flag is preset to false, so a true result shows that the exchange set it.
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
  // Connections finished so far across all rows. Each exchange adds exactly one.
  int finished = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wire.toStdString());
    fake_->ClearReceived();
    EXPECT_TRUE(exchange(c.command, false).reachable);
    // Once the client has gone, everything it sent has been read.
    ASSERT_TRUE(fake_->WaitForConnectionsFinished(++finished, kPatienceMs));
    EXPECT_EQ(fake_->Received(), QStringList{c.wire});
  }
}

TEST_F(CommandExchange, WaitsBeforeClosingAndClosesEveryTime) {
  fake_->SetReply("MODE?;", "1;20;20000;1;1;0");
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(exchange("MODE?;", false).reply, "1;20;20000;1;1;0");
  // At least the default 50 ms pause passes before the exchange returns.
  EXPECT_GE(msSince(clock), 50);
  // The fake holds its end open, so it only finishes when the client has closed.
  EXPECT_TRUE(fake_->WaitForConnectionsFinished(1, kPatienceMs));
  // One exchange uses one connection.
  EXPECT_EQ(fake_->ConnectionsAccepted(), 1);
}

// Whatever the first reply leaves unread — a second line, half a line, or the rest of an overlong
// line — the next exchange still reads only its own reply.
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

// A refusal does not wait for the connect's time limit.
TEST_F(CommandExchange, RefusedConnectionIsAnEmptyAnswerAtOnce) {
  client_.Host = kNobody;
  QElapsedTimer clock;
  clock.start();
  // The 10 s connect limit is never reached: a refusal returns at once with "", and reachable is
  // set true.
  const Outcome out = exchange("BUSY?;", false, {10000, 15000, 50});
  EXPECT_LT(msSince(clock), 5000);
  EXPECT_EQ(out.reply, "");
  EXPECT_TRUE(out.reachable);
}

TEST_F(CommandExchange, ConnectTimeOutClearsReachable) {
  // The flag is preset to true, so clearing it is visible. Both the real connect limit of 1 s and
  // the bound below keep this test short.
  HangingListener hanging(kHanging);
  client_.Host = kHanging;
  QElapsedTimer clock;
  clock.start();
  const Outcome out = exchange("BUSY?;", true);  // 1 s to connect, 15 s to read
  EXPECT_GE(msSince(clock), 1000);
  EXPECT_LT(msSince(clock), 7500);
  EXPECT_EQ(out.reply, "");
  EXPECT_FALSE(out.reachable);
}

TEST_F(CommandExchange, SilentInstrumentGivesEmptyReplyAfterTheReadTimeOut) {
  FakeInstrument silent(kSilent);
  // A separate fake that answers no command at all, whatever is sent.
  silent.SetUnknownResponse(FakeResponse::Silent());
  client_.Host = kSilent;
  QElapsedTimer clock;
  clock.start();
  const Outcome out = exchange("VER?;", false, {300, 1000, 50});
  // The read waits out its full 1000 ms and then the 50 ms pause, and still counts as reachable.
  EXPECT_GE(msSince(clock), 1000 + 50);  // the read's limit, then the pause
  EXPECT_LT(msSince(clock), 7500);       // well under the usual 15 s
  EXPECT_EQ(out.reply, "");
  EXPECT_TRUE(out.reachable);
}

// An empty host raises nothing out of Exchange: the answer is "" and the instrument counts as
// reachable.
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

// A failed lookup clears reachable only when its message contains a lowercase "time". The host is
// part of that message. So "timeserver.invalid" clears the flag even with an unrelated reason,
// while "TIMESERVER" and "Time limit reached" do not. Each row presets the opposite value, so the
// write shows.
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
  // A failed lookup never connects, so the fake accepted nothing.
  EXPECT_EQ(fake_->ConnectionsAccepted(), 0);
}

// The flag is cleared before the connect in every case. After that, an answer and a refusal set it
// true, and a connect time-out leaves it false.
TEST_F(CommandExchange, FlagIsClearedBeforeTheConnectOnEveryRoad) {
  enum class Road { Answer, Refused, TimeOut };
  struct Case {
    const char* name;
    Road road;
  };
  const Case cases[] = {
      {"answer", Road::Answer}, {"refused", Road::Refused}, {"time-out", Road::TimeOut}};
  HangingListener hanging(kHanging);
  fake_->SetReply("FFT;", "0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lookup runs inside the exchange: it shows the flag while the exchange runs.
    std::optional<bool> reachableDuring;
    bool reachable = true;
    client_.SetResolver([&](const QString&, quint32& ipv4, QString&) {
      reachableDuring = reachable;
      // The case picks which address the lookup returns, and so which way the connect ends.
      const QString address =
          c.road == Road::Answer ? kFake : (c.road == Road::Refused ? kNobody : kHanging);
      ipv4 = networkOrder(address);
      return 0;
    });
    client_.Host = "instrument.test";
    // A 300 ms connect limit keeps the time-out row short.
    Exchange(client_, "FFT;", reachable, {300, 15000, 50});
    ASSERT_TRUE(reachableDuring);
    EXPECT_FALSE(*reachableDuring) << "the flag is cleared before the connect";
    EXPECT_EQ(reachable, c.road != Road::TimeOut);
  }
}

// The window tests talk to an in-memory stand-in of this link: for every way an
// instrument can answer, it must end as the real link over sockets does.
TEST_F(CommandExchange, ScriptedLinkEndsAsTheRealOne) {
  const LinkTimings timings{300, 1000, 50};
  const QByteArray longLine(256000, 'a');
  struct Case {
    const char* name;
    FakeResponse response;
    QString host;
  };
  const Case cases[] = {
      {"mode report", FakeResponse::Line("1;20;20000;1;1;0"), kFake},
      {"CR CR LF", FakeResponse::Raw("0;1\r\r\n"), kFake},
      {"LF alone", FakeResponse::Raw("0;1\n"), kFake},
      {"bare LF", FakeResponse::Raw("\n"), kFake},
      {"0xE4", FakeResponse::Raw("\xE4;1\r\n"), kFake},
      {"second line", FakeResponse::Raw("0;1\r\n2\r\n"), kFake},
      {"BUSY;1", FakeResponse::Line("BUSY;1"), kFake},
      {"BUSY;", FakeResponse::Line("BUSY;"), kFake},
      {"256000 bytes", FakeResponse::Raw(longLine + "\n"), kFake},
      {"256000 bytes and CR", FakeResponse::Raw(longLine + "\r\n"), kFake},
      {"256001 bytes, no LF", FakeResponse::Raw(longLine + "a"), kFake},
      {"closed before LF", FakeResponse::Raw("0;1").ThenClose(), kFake},
      {"closed without a byte", FakeResponse::CloseWithoutReply(), kFake},
      {"reset by peer", FakeResponse::ResetWithoutReply(), kFake},
      {"silent", FakeResponse::Silent(), kFake},
      {"half a line, then nothing", FakeResponse::Raw("0;1"), kFake},
      {"delayed within the read time", FakeResponse::Delayed(100, "7"), kFake},
      {"delayed beyond the read time", FakeResponse::Delayed(2000, "7"), kFake},
      {"trickling", FakeResponse::Trickle("1;2\r\n", 20), kFake},
      {"refused", FakeResponse::Line("0"), kNobody},
      {"connect hangs", FakeResponse::Line("0"), kHanging},
      {"no host", FakeResponse::Line("0"), ""},
      {"a name nobody knows", FakeResponse::Line("0"), "k7q.invalid"},
  };
  // The real link's connects hang at the listener, and the scripted link treats the same address
  // as hanging.
  HangingListener hanging(kHanging);
  k7test::HangingAddress scriptedHanging(kHanging);
  k7test::ScriptedInstrument scripted(kFake);
  TIdTCPClient scriptedClient;
  k7test::ScriptedLink scriptedLink(scriptedClient, timings);
  // Names never reach a resolver here: the real link's lookup fails the way the
  // system's does for an unknown name.
  client_.SetResolver([](const QString&, quint32&, QString& reason) {
    reason = QStringLiteral("Name or service not known");
    return -2;
  });
  // Both instruments get the same response for each row. The real exchange then runs first,
  // followed by the scripted one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->ClearReceived();
    scripted.ClearReceived();
    fake_->QueueResponse("BUSY?;", c.response);
    scripted.QueueResponse("BUSY?;", c.response);
    client_.Host = c.host;
    scriptedClient.Host = c.host;
    // Both flags start true, so a time-out that clears the flag shows on both sides.
    const Outcome real = exchange("BUSY?;", true, timings);
    bool reachable = true;
    const QByteArray reply = scriptedLink.Exchange("BUSY?;", reachable);
    EXPECT_EQ(DecodeReplyLine(reply.constData(), reply.size()), real.reply);
    EXPECT_EQ(reachable, real.reachable);
    // Both ends keep the same record: the lines, and the connections accepted and over.
    fake_->WaitForConnectionsFinished(scripted.ConnectionsFinished(), kPatienceMs);
    EXPECT_EQ(scripted.Received(), fake_->Received());
    EXPECT_EQ(scripted.ConnectionsAccepted(), fake_->ConnectionsAccepted());
    EXPECT_EQ(scripted.ConnectionsFinished(), fake_->ConnectionsFinished());
    // Rows that never connect (refused, hanging, no host, unknown name) leave their queued
    // response unused. Clearing the script keeps that response from answering the next row.
    fake_->ClearScript();
    scripted.ClearScript();
  }
}

}  // namespace
}  // namespace k7
