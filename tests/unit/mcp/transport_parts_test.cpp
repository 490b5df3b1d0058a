/*
 * Tests the pieces a stdio transport is built from. A LineSplitter takes chunks in order and turns
 * them into line events, ending with an end, oversize or failure event. A bounded ResponseQueue is
 * shared by copyable ResponseSender handles. A RequestPermits pool hands out a fixed number of
 * permits, and a BlockingPool runs jobs on its own threads and waits for them when destroyed. The
 * helper split feeds every chunk to one splitter and then calls finish, which is what adds the
 * closing end event.
 */
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mcp/transport/transport_parts.h"

namespace ravlet::mcp {
namespace {

std::vector<LineEvent> split(const std::vector<std::string>& chunks, bool finish = true) {
  LineSplitter splitter;
  std::vector<LineEvent> events;
  for (const std::string& chunk : chunks) splitter.feed(chunk, events);
  if (finish) splitter.finish(events);
  return events;
}

TEST(LineSplitter, LinesAcrossChunksWithCrLfAndUnterminatedLast) {
  // "ab" and "c\r\n" join into "abc": a line may span chunks, and a CR just before the LF is
  // stripped. "\n\n" gives "d" and then an empty line. "e\r" never gets an LF, so finish emits it
  // as it stands, followed by end: five events.
  const std::vector<LineEvent> events = split({"ab", "c\r\nd\n\n", "e\r"});
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].text, "abc");
  EXPECT_EQ(events[1].text, "d");
  EXPECT_EQ(events[2].text, "");
  // Without a line feed the carriage return stays part of the line.
  EXPECT_EQ(events[3].text, "e\r");
  EXPECT_EQ(events[4].kind, LineEvent::Kind::end);
}

TEST(LineSplitter, FrameLimitCountsTheLineWithoutItsTerminator) {
  const std::string exact(kMaxFrameBytes, 'x');
  // The first line is exactly the limit, and its CR and LF arrive in different chunks yet are not
  // counted, so it passes. The second line is one byte over and becomes an oversize_line that is
  // not blank because it holds x characters. The third event is end.
  std::vector<LineEvent> events = split({exact + "\r", "\n" + exact + "x\n"});
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, LineEvent::Kind::line);
  EXPECT_EQ(events[0].text.size(), kMaxFrameBytes);
  EXPECT_EQ(events[1].kind, LineEvent::Kind::oversize_line);
  EXPECT_FALSE(events[1].blank);
}

TEST(LineSplitter, OversizeLineIsDroppedAsItArrivesAndStillChecked) {
  // Fed in small chunks, like the reader does: a blank line of any length is only blank.
  LineSplitter splitter;
  std::vector<LineEvent> events;
  const std::string spaces(8192, ' ');
  // The loop keeps feeding until more than kMaxFrameBytes has gone in, so the line is already
  // oversize before the split multibyte character arrives. No finish is called, so the only event
  // is the line's own.
  for (std::size_t fed = 0; fed <= kMaxFrameBytes; fed += spaces.size()) splitter.feed(spaces, events);
  splitter.feed("\xE3\x80", events);  // an ideographic space cut between two reads
  splitter.feed("\x80\n", events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, LineEvent::Kind::oversize_line);
  EXPECT_TRUE(events[0].blank);

  // An oversize line still has its bytes checked: the 0xff after it fails the stream, and the "{}"
  // line after the failure is never reported.
  std::vector<LineEvent> invalid = split({std::string(kMaxFrameBytes + 2, 'x') + "\xff\n", "{}\n"});
  ASSERT_EQ(invalid.size(), 1u);
  EXPECT_EQ(invalid[0].kind, LineEvent::Kind::failed);
  EXPECT_EQ(invalid[0].failure->message(), "stream did not contain valid UTF-8");
}

TEST(LineSplitter, InvalidUtf8EndsTheStream) {
  // "\xc3" followed by "(" is a lead byte with no continuation byte. Failure ends the stream, so
  // neither "later" nor an end event follows.
  const std::vector<LineEvent> events = split({"ok\n\xc3(\nlater\n"});
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].text, "ok");
  EXPECT_EQ(events[1].kind, LineEvent::Kind::failed);
}

TEST(ResponseQueue, ClosesWhenSendersAreGoneAndFailsWhenTheReceiverIs) {
  // A capacity of 2 lets both sends below complete with nobody receiving yet.
  auto queue = std::make_shared<ResponseQueue>(2);
  {
    ResponseSender sender(queue);
    ResponseSender copy(sender);
    ASSERT_TRUE(sender.send("a\n").has_value());
    ASSERT_TRUE(copy.send("b\n").has_value());
  }
  // Both senders were destroyed at the end of the block. The queue drains in send order and then
  // returns nullopt because no sender is left.
  EXPECT_EQ(queue->receive(), "a\n");
  EXPECT_EQ(queue->receive(), "b\n");
  EXPECT_EQ(queue->receive(), std::nullopt);

  // A capacity of 1 means the first send fills the queue and the second one has to wait.
  auto closed = std::make_shared<ResponseQueue>(1);
  ResponseSender sender(closed);
  ASSERT_TRUE(sender.send("a\n").has_value());
  // A full queue makes the sender wait until the receiver goes away.
  std::thread receiver_leaves([&] { closed->close_receiver(); });
  // Whether the thread closes the receiver before or during this call, the send comes back with an
  // error rather than staying blocked.
  Status blocked = sender.send("b\n");
  receiver_leaves.join();
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().message(), "response channel closed");
}

TEST(RequestPermits, EightAtOnceAndASlotReturnsWithItsPermit) {
  auto permits = std::make_shared<RequestPermits>(kMaxConcurrentRequests);
  std::vector<RequestPermits::Permit> held;
  for (std::size_t i = 0; i < kMaxConcurrentRequests; ++i) held.push_back(*RequestPermits::try_acquire(permits));
  EXPECT_FALSE(RequestPermits::try_acquire(permits).has_value());
  // Destroying a held permit gives its slot back, so the next try_acquire succeeds.
  held.pop_back();
  EXPECT_TRUE(RequestPermits::try_acquire(permits).has_value());
}

TEST(BlockingPool, RunsJobsConcurrentlyAndWaitsForRunningOnesWhenDropped) {
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  {
    // Four threads let the three jobs run together. If the jobs ran one after another, the first
    // would spin forever waiting for the other two to start.
    BlockingPool pool(4);
    for (int i = 0; i < 3; ++i) {
      pool.submit([&] {
        ++started;
        // Each waits for all three to have started: only concurrent jobs get past this.
        while (started.load() < 3) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++finished;
      });
    }
    while (started.load() < 3) std::this_thread::yield();
  }
  // Leaving the scope waited for the running jobs: all three finished, even though each sleeps 20
  // ms after the main thread saw it start.
  EXPECT_EQ(finished.load(), 3);
}

}  // namespace
}  // namespace ravlet::mcp
