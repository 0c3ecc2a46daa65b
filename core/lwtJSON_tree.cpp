#include "core/lwtJSON_tree.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <type_traits>
#include <utility>

#include "core/lwtJSON.h"
#include "core/ulwMapUtil_decimals.h"
#include "core/ulwMapUtil_text.h"

namespace orvane {

// Turns the scanner's events into nodes. The scanner reports where it stands after each event,
// which gives every key and value its place in the text. Nodes never move once made: the open
// containers and their last children are held by address.
class TLWJsonTree::TBuilder : public TSAJ {
public:
  TBuilder(TNodes& Nodes, std::string_view Text, std::span<const std::string_view> Unread)
      : FNodes(Nodes), FText(Text), FUnread(Unread) {
    FFrames.reserve(static_cast<size_t>(MaxDepth) + 2);
    FContainers.reserve(static_cast<size_t>(MaxDepth) + 2);
  }

protected:
  void StartElementView(std::string_view Name) override {
    const size_t pos = Position();
    if (pos > 0 && FText[pos - 1] == '[') {  // an array opens
      TNode& node = add(jkArray, pendingKey(), pos - 1, 1);
      FFrames.push_back({true, {}});
      open(node);
    } else {  // a member: its key ends with the quote just read
      const std::string_view key = FText.substr(pos - 1 - Name.size(), Name.size());
      FFrames.push_back({false, key});
      // A member kept whole: its object or array is passed over by the scanner (ValueScanned).
      if (!FUnread.empty() && unread(key)) QuietValue();
    }
  }
  void SetElementValueView(std::string_view Value) override {
    const size_t pos = Position();
    // A string ends with its quote; a word is reported as written in lower case.
    TKind kind = jkNumber;
    size_t start = pos - Value.size();
    if (FText[pos - 1] == '"') {
      kind = jkString;
      --start;
    } else if (!Value.empty()) {
      switch (Value.front()) {
        case 't': kind = jkTrue; break;
        case 'f': kind = jkFalse; break;
        case 'n': kind = jkNull; break;
        default: break;
      }
    }
    add(kind, pendingKey(), start, Value.size());
  }
  void EndElement() override {
    if (FFrames.empty()) return;
    const bool array = FFrames.back().Array;
    FFrames.pop_back();
    if (array) close();
  }
  void StartObject() override {
    const size_t start = Position() - 1;
    open(FContainers.empty() && FNodes.empty() ? add(jkObject, {}, start, 1) : add(jkObject, pendingKey(), start, 1));
  }
  void EndObject() override { close(); }
  // The value of a member kept whole: one node without nodes below it.
  void ValueScanned(std::string_view Whole) override {
    add(Whole.front() == '{' ? jkObject : jkArray, pendingKey(), static_cast<size_t>(Whole.data() - FText.data()),
        Whole.size());
  }

private:
  struct TFrame {
    bool Array;
    std::string_view Key;
  };
  struct TContainer {
    TNode* Node;
    TNode* Last;  // its last child so far
  };

  std::string_view pendingKey() const {
    return !FFrames.empty() && !FFrames.back().Array ? FFrames.back().Key : std::string_view();
  }
  // A new node, appended to the open container; its text is Length characters from Start (a
  // container's grows when it closes).
  TNode& add(TKind Kind, std::string_view Key, size_t Start, size_t Length) {
    uint32_t index = 0;
    TNode& node = FNodes.push_back(TNode{Kind, Key.empty() ? '\0' : Key[0], kNone, kNone, 0, Key,
                                         std::string_view(FText.data() + Start, Length)},
                                   index);
    if (!FContainers.empty()) {
      TContainer& parent = FContainers.back();
      if (parent.Last == nullptr) parent.Node->FirstChild = index;
      else parent.Last->Next = index;
      ++parent.Node->Count;
      parent.Last = &node;
    }
    return node;
  }
  // Key is one of the members kept whole.
  bool unread(std::string_view Key) const noexcept {
    for (std::string_view name : FUnread)
      if (name == Key) return true;
    return false;
  }
  // A container just added: its children follow.
  void open(TNode& Node) { FContainers.push_back({&Node, nullptr}); }
  // The open container ends where the scan stands.
  void close() {
    if (FContainers.empty()) return;
    TNode& node = *FContainers.back().Node;
    const size_t start = static_cast<size_t>(node.Text.data() - FText.data());
    node.Text = FText.substr(start, Position() - start);
    FContainers.pop_back();
  }

  TNodes& FNodes;
  std::string_view FText;
  std::span<const std::string_view> FUnread;
  std::vector<TFrame> FFrames;
  std::vector<TContainer> FContainers;
};

namespace {

// Texts from this size on get their first node blocks at once, for one node per kTextPerNode
// characters (a pretty-printed answer has about 40 per node, a compact one 20, an array of short
// numbers 10), at most kMostReserved nodes: a guess too large takes only address space, one too
// small grows by blocks as before.
constexpr size_t kReserveFrom = size_t{1} << 20;
constexpr size_t kTextPerNode = 24;
constexpr size_t kMostReserved = size_t{1} << 22;

}  // namespace

void TLWJsonTree::TNodes::grow() {
  static_assert(std::is_trivially_destructible_v<TNode>);
  const size_t size = size_t{kFirst} << FBlocks.size();
  FPieces.push_back(NewHugeBlock<TNode>(size));
  FBlocks.push_back(FPieces.back().get());
  FTail = FBlocks.back();
  FTailEnd = FTail + size;
}

void TLWJsonTree::TNodes::reserve(size_t Nodes) {
  if (!FBlocks.empty()) return;
  // Blocks 0 to k hold kFirst * (2^(k+1) - 1) nodes; block b starts kFirst * (2^b - 1) in.
  size_t blocks = 1;
  while ((size_t{kFirst} << blocks) - kFirst < Nodes) ++blocks;
  const size_t total = (size_t{kFirst} << blocks) - kFirst;
  FPieces.push_back(NewHugeBlock<TNode>(total));
  TNode* const piece = FPieces.back().get();
  for (size_t b = 0; b < blocks; ++b) FBlocks.push_back(piece + ((size_t{kFirst} << b) - kFirst));
  FTail = piece;
  FTailEnd = piece + total;
}

void TLWJsonTree::TNodes::clear() noexcept {
  FBlocks.clear();
  FPieces.clear();
  FTail = FTailEnd = nullptr;
  FCount = 0;
}

bool TLWJsonTree::Parse(std::string_view Text, std::span<const std::string_view> Unread) {
  FNodes.clear();
  if (Text.size() >= kReserveFrom) FNodes.reserve(std::min(Text.size() / kTextPerNode, kMostReserved));
  bool ok = false;
  try {
    TBuilder builder(FNodes, Text, Unread);
    ok = builder.ParseJSON(Text);
  } catch (const ESAJError&) {
    ok = false;
  }
  if (!ok || FNodes.empty() || FNodes.at(0).Kind != jkObject) {
    FNodes.clear();
    return false;
  }
  return true;
}

const TLWJsonTree::TNode* TLWJsonTree::Member(const TNode* Object, std::string_view Name) const noexcept {
  if (Object == nullptr || Object->Kind != jkObject) return nullptr;
  for (const TNode* c = First(Object); c != nullptr; c = Next(c))
    if (IsKey(c, Name)) return c;
  return nullptr;
}

const TLWJsonTree::TNode* TLWJsonTree::FindFirst(const TNode* Node, std::string_view Name) const noexcept {
  if (Node == nullptr) return nullptr;
  for (const TNode* c = First(Node); c != nullptr; c = Next(c)) {
    if (Node->Kind == jkObject && IsKey(c, Name)) return c;
    if (const TNode* deeper = FindFirst(c, Name)) return deeper;
  }
  return nullptr;
}

void TLWJsonTree::FindAll(const TNode* Node, std::string_view Name, std::vector<const TNode*>& Out) const {
  if (Node == nullptr) return;
  for (const TNode* c = First(Node); c != nullptr; c = Next(c)) {
    if (Node->Kind == jkObject && IsKey(c, Name)) Out.push_back(c);
    FindAll(c, Name, Out);
  }
}

const TLWJsonTree::TNode* TLWJsonTree::Item(const TNode* Array, size_t Index) const noexcept {
  if (Array == nullptr || Array->Kind != jkArray || Index >= Array->Count) return nullptr;
  const TNode* c = First(Array);
  for (size_t i = 0; i < Index && c != nullptr; ++i) c = Next(c);
  return c;
}

void TLWJsonTree::Prefetch(const TNode* Node) const noexcept {
#if defined(__GNUC__)
  if (Node == nullptr) return;
  // A node's descendants follow it, up to its next sibling.
  constexpr uint32_t kNodes = 64;
  constexpr size_t kText = 2048, kLine = 64;
  if (Node->FirstChild != kNone) {
    const uint32_t end = std::min(Node->Next != kNone ? Node->Next : FNodes.size(), Node->FirstChild + kNodes);
    for (uint32_t i = Node->FirstChild; i < end; ++i) __builtin_prefetch(&FNodes.at(i));
  }
  const size_t text = std::min(Node->Text.size(), kText);
  for (size_t at = 0; at < text; at += kLine) __builtin_prefetch(Node->Text.data() + at);
#else
  (void)Node;
#endif
}

bool TLWJsonTree::Number(const TNode* Node, double& Value) noexcept {
  if (Node == nullptr || Node->Kind != jkNumber) return false;
  std::string_view t = Node->Text;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  // A plain decimal is read at once; any other goes the general way.
  if (double v = 0; ReadShortDecimal(t.data(), t.data() + t.size(), v) == t.data() + t.size()) {
    Value = v;
    return true;
  }
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return false;
  Value = v;
  return true;
}

std::string TLWJsonTree::String(const TNode* Node) {
  if (Node == nullptr || Node->Kind != jkString) return {};
  if (Node->Text.find('\\') == std::string_view::npos) return std::string(Node->Text);
  return UTF8Escape(Node->Text);
}

std::string_view TLWJsonTree::Raw(const TNode* Node) noexcept {
  if (Node == nullptr) return {};
  if ((Node->Kind == jkObject || Node->Kind == jkArray) && Node->Text.size() >= 2)
    return Node->Text.substr(1, Node->Text.size() - 2);
  return Node->Text;
}

}  // namespace orvane
