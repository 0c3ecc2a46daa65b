// A JSON answer read as a tree, by member name: the answers of routing, geocoding and other web
// services.
//
// TLWJsonTree scans the answer once with the event scanner (TSAJ) into a flat tree of nodes
// that point into the answer's text: no value is copied, and members are then found by name in
// any order and with any white space, at any depth. Strings keep their text as written; String
// decodes their escapes ("\/", "\\", "\"", "\uXXXX"), so the answer is never rewritten before
// it is read.
//
// Members a reader never reads may be named to Parse (Unread): each such member, at any depth,
// is one node of its value's kind whose Text is the whole value as written, with no nodes below
// it (First, ForEach and Item find nothing in it; Count is 0). Its text is still scanned, so it
// must be valid JSON all the same. A large answer whose bulk is such members (the intersections
// of a route's steps) then takes a fraction of the nodes.
//
// Failure: a text that does not scan to the closing bracket of its top-level object (truncated,
// an HTML page, nesting beyond TSAJ::MaxDepth) is refused as a whole: Parse answers false and
// the tree is empty. Lookups on a missing node answer nil, so chains of lookups need no check
// before their end.
//
// One object reads one answer at a time, on one thread; the text must outlive the tree.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lwExport.h"
#include "platform/lwSysUtils_hugepages.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWJsonTree {
public:
  enum TKind : uint8_t { jkNull, jkFalse, jkTrue, jkNumber, jkString, jkObject, jkArray };
  static constexpr uint32_t kNone = UINT32_MAX;

  struct TNode {
    TKind Kind = jkNull;
    char KeyHead = 0;             // the key's first character (0 without one): members are told
                                  // apart mostly without reading the answer's text
    uint32_t FirstChild = kNone;  // members of an object, items of an array
    uint32_t Next = kNone;        // the following member or item of the parent
    uint32_t Count = 0;           // number of children
    std::string_view Key;         // the member's name as written ("" for an array item)
    std::string_view Text;        // a string without its quotes, a number or word, or a whole
                                  // object or array, brackets included
  };

  // Reads Text (one JSON object); false, with an empty tree, when it does not scan as a whole.
  // Members named in Unread are kept whole, without their insides (see above).
  bool Parse(std::string_view Text, std::span<const std::string_view> Unread = {});
  // The top-level object; nil before a successful Parse.
  const TNode* Root() const noexcept { return FNodes.empty() ? nullptr : &FNodes.at(0); }

  // The first member named Name of an object; nil for nil, a non-object or a missing member.
  const TNode* Member(const TNode* Object, std::string_view Name) const noexcept;
  // Several members of an object in one pass over it: Out[i] becomes the first member named
  // Names[i], nil when missing (all nil for nil or a non-object).
  template <size_t N>
  void Members(const TNode* Object, const std::string_view (&Names)[N], const TNode* (&Out)[N]) const noexcept {
    for (const TNode*& o : Out) o = nullptr;
    if (Object == nullptr || Object->Kind != jkObject) return;
    size_t found = 0;
    for (const TNode* c = First(Object); c != nullptr && found < N; c = Next(c))
      for (size_t i = 0; i < N; ++i)
        if (Out[i] == nullptr && IsKey(c, Names[i])) {
          Out[i] = c;
          ++found;
          break;
        }
  }
  // Node is the member named Name.
  static bool IsKey(const TNode* Node, std::string_view Name) noexcept {
    return Node->Key.size() == Name.size() && (Name.empty() || (Node->KeyHead == Name[0] && Node->Key == Name));
  }
  // The first member named Name below Node at any depth, depth-first in document order (a
  // member's own members before those of the members after it); nil when there is none.
  const TNode* FindFirst(const TNode* Node, std::string_view Name) const noexcept;
  // Every member named Name below Node at any depth, in document order, appended to Out.
  void FindAll(const TNode* Node, std::string_view Name, std::vector<const TNode*>& Out) const;
  // Item Index of an array; nil out of range or for a non-array.
  const TNode* Item(const TNode* Array, size_t Index) const noexcept;
  // The first child of an object or array, and the child after Node; nil at the end.
  const TNode* First(const TNode* Node) const noexcept {
    return Node == nullptr || Node->FirstChild == kNone ? nullptr : &FNodes.at(Node->FirstChild);
  }
  const TNode* Next(const TNode* Node) const noexcept {
    return Node == nullptr || Node->Next == kNone ? nullptr : &FNodes.at(Node->Next);
  }
  // Calls Fn(child) for each member or item, in order.
  template <class F>
  void ForEach(const TNode* Node, F&& Fn) const {
    for (const TNode* c = First(Node); c != nullptr; c = Next(c)) Fn(c);
  }

  // Asks the processor to bring Node's content near (its first nodes, its text) before it is
  // read: a reader going through a long array of objects calls it for the next object, so that
  // the wait for its memory passes while the current one is read. Changes nothing else.
  void Prefetch(const TNode* Node) const noexcept;

  // A number node's value; false (Value unchanged) for nil, a non-number or one out of range.
  static bool Number(const TNode* Node, double& Value) noexcept;
  // A string node's text with its escapes decoded; "" for nil or a non-string.
  static std::string String(const TNode* Node);
  // The value's text as the services' raw members are kept: a string without its quotes
  // (escapes as written), a number or word as written, an object or array without its outer
  // brackets; "" for nil.
  static std::string_view Raw(const TNode* Node) noexcept;

private:
  class TBuilder;
  // The nodes in blocks that never move, each twice the size of the one before (256 nodes
  // first): a small answer takes little memory, and a large one's nodes are written once, with
  // no copy when they outgrow a guess and no pass to count them first.
  class TNodes {
  public:
    bool empty() const noexcept { return FCount == 0; }
    uint32_t size() const noexcept { return FCount; }
    TNode& at(uint32_t Index) noexcept {
      const uint32_t j = Index + kFirst;
      const int block = std::bit_width(j) - 1 - kFirstBits;
      return FBlocks[static_cast<size_t>(block)][j - (kFirst << block)];
    }
    const TNode& at(uint32_t Index) const noexcept { return const_cast<TNodes*>(this)->at(Index); }
    // A new node at the end, and its index in Index.
    TNode& push_back(const TNode& Node, uint32_t& Index) {
      if (FTail == FTailEnd) grow();
      Index = FCount++;
      return *::new (FTail++) TNode(Node);
    }
    // Before the first node: the first blocks, enough for about Nodes nodes, made at once as one
    // piece of memory (they follow each other in it), so that a large answer's nodes lie in
    // huge pages from the first.
    void reserve(size_t Nodes);
    void clear() noexcept;

  private:
    void grow();

    static constexpr int kFirstBits = 8;
    static constexpr uint32_t kFirst = 1u << kFirstBits;
    // Raw storage: a node is constructed when it is pushed, so a block is written once. A piece
    // of 2 MiB or more is aligned to 2 MiB and asked of the system in huge pages (the first read
    // of a large answer in a process otherwise takes a page fault every 4 KiB of its nodes).
    std::vector<TNode*> FBlocks;             // where each block starts
    std::vector<THugeBlock<TNode>> FPieces;  // the memory of the blocks
    TNode* FTail = nullptr;     // where the next node goes
    TNode* FTailEnd = nullptr;  // the end of the last piece
    uint32_t FCount = 0;
  };
  TNodes FNodes;
};

}  // namespace orvane
ORVANE_PUBLIC_END
