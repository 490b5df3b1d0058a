/*
 * Finds the strongly connected components of the module graph with a depth-first search that keeps
 * an explicit stack of frames instead of recursing. Each node holds one number. While its
 * component is open, that number is its visit number, lowered to the smallest visit number it
 * reaches. Once the component closes, it is the component's number. A node whose number was
 * lowered is not a root and waits in `finished`. When a root ends, every waiting node whose number
 * is at least the root's joins its component, written contiguously into `members_` with the start
 * in `starts_`.
 */
#include "pilk/strong_components.h"

#include <limits>

namespace ravlet {
namespace {

// Pearce's space-efficient form of Tarjan's search: one number per node. Visit numbers count up
// from 1 and are handed back when a component closes; component numbers count down from the top,
// so a finished node never lowers another node's number.
constexpr std::uint32_t kUnvisited = 0;

// An edge that fails this test is skipped as if it were absent.
bool follows(const ImportEdge& edge, bool include_type_only) {
  const ImportRecord& record = edge.record;
  if (!runs_on_import(record) || record.language_ignored) return false;
  return include_type_only || !record.type_only;
}

// There is one frame per node on the current search path, and next_edge..end are the edges still
// to try. `awaiting_child` means `child` has just been finished and its number must be folded into
// this node.
struct Frame {
  NodeIndex node;
  ModuleGraph::EdgeList::iterator next_edge;
  ModuleGraph::EdgeList::iterator end;
  bool root = true;
  bool awaiting_child = false;
  NodeIndex child = 0;
};

}  // namespace

StrongComponents find_strong_components(const ModuleGraph& graph, bool include_type_only) {
  StrongComponents result;
  const std::size_t node_count = graph.node_count();
  result.members_.reserve(node_count);
  std::vector<std::uint32_t> number(node_count, kUnvisited);
  std::uint32_t next_visit = 1;
  std::uint32_t next_component = std::numeric_limits<std::uint32_t>::max();
  std::vector<NodeIndex> finished;  // non-root nodes whose component is still open
  std::vector<Frame> frames;

  auto enter = [&](NodeIndex node) {
    number[node] = next_visit++;
    const auto edges = graph.outgoing(node);
    frames.push_back(Frame{node, edges.begin(), edges.end()});
  };

  for (NodeIndex start = 0; start < node_count; ++start) {
    if (number[start] != kUnvisited) continue;
    enter(start);
    while (!frames.empty()) {
      const std::size_t depth = frames.size() - 1;
      Frame& frame = frames[depth];
      if (frame.awaiting_child) {
        frame.awaiting_child = false;
        // A child still in an open component may have reached an earlier node, and taking its
        // number passes that reach up to this node.
        if (number[frame.child] < number[frame.node]) {
          number[frame.node] = number[frame.child];
          frame.root = false;
        }
      }
      bool descended = false;
      while (frame.next_edge != frame.end) {
        const ImportEdge& edge = graph.edge(*frame.next_edge);
        ++frame.next_edge;
        if (!follows(edge, include_type_only)) continue;
        const NodeIndex target = edge.target;
        if (number[target] == kUnvisited) {
          frame.awaiting_child = true;
          frame.child = target;
          enter(target);  // invalidates `frame`
          descended = true;
          break;
        }
        // An already visited target lowers this node only while its component is still open.
        if (number[target] < number[frame.node]) {
          number[frame.node] = number[target];
          frame.root = false;
        }
      }
      // The child's frame is now on top. This frame resumes later with `awaiting_child` set.
      if (descended) continue;

      const NodeIndex node = frame.node;
      const bool root = frame.root;
      frames.pop_back();
      if (!root) {
        finished.push_back(node);
        continue;
      }
      std::size_t cut = finished.size();
      while (cut > 0 && number[node] <= number[finished[cut - 1]]) --cut;
      result.starts_.push_back(static_cast<std::uint32_t>(result.members_.size()));
      for (std::size_t position = cut; position < finished.size(); ++position) {
        result.members_.push_back(finished[position]);
        number[finished[position]] = next_component;
      }
      result.members_.push_back(node);
      number[node] = next_component;
      // One visit number is handed back per member; for example, a root with two waiting nodes
      // returns 3. So next_visit − 1 always equals the number of nodes entered but not yet closed.
      next_visit -= static_cast<std::uint32_t>(finished.size() - cut + 1);
      --next_component;
      finished.resize(cut);
    }
  }
  return result;
}

}  // namespace ravlet
