/*
 * Turns the body of an error answer into a short reason and puts it into the error text of a
 * request. ServiceErrorWords looks at the first character that is not blank: a brace leads to the
 * JSON tree, other text to a search for HTML tags. The HTML helpers search a lower-cased copy but
 * cut from the original, so both must keep the same length and offsets. WithServiceErrorWords then
 * joins the words to the HTTP status.
 */
#include "routing/ulwRoutePath_errors.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/lwtJSON_tree.h"
#include "core/ulwMapUtil_text.h"

namespace orvane {

namespace {

constexpr size_t kMaxWords = 512;

std::string lowerAscii(std::string_view S) {
  std::string out(S);
  // Works byte by byte, which keeps the length unchanged. The cast to unsigned char is needed
  // because tolower is undefined for other negative values than EOF.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Tags removed, references decoded, every run of blanks (line breaks too) one space, trimmed.
std::string pageText(std::string_view Html) {
  std::string text;
  text.reserve(Html.size());
  bool inTag = false;
  for (const char c : Html) {
    if (inTag) {
      if (c == '>') inTag = false;
    } else if (c == '<') {
      inTag = true;
      // A tag leaves a blank, so words parted only by a line break tag do not run together.
      text.push_back(' ');
    } else {
      text.push_back(c);
    }
  }
  // Decoded after the tags are gone, so an escaped angle bracket stays text and is not taken for a
  // tag.
  text = EntityToString(text);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (static_cast<unsigned char>(c) <= ' ') {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The content of each element Name (its opening tag's name, without case) of the page, in order.
std::vector<std::string_view> elements(std::string_view Html, const std::string& Lower, std::string_view Name) {
  std::vector<std::string_view> out;
  const std::string open = std::string("<").append(Name), close = std::string("</").append(Name);
  for (size_t at = Lower.find(open); at != std::string::npos; at = Lower.find(open, at + 1)) {
    const size_t after = at + open.size();
    if (after < Lower.size() && Lower[after] != '>' && Lower[after] != ' ' && Lower[after] != '\t' &&
        Lower[after] != '\r' && Lower[after] != '\n')
      continue;  // another element whose name starts the same
    const size_t start = Lower.find('>', after);
    if (start == std::string::npos) break;
    // An element that is not closed runs to the end of the page. For a paragraph "Hi" at the start
    // of the page, start is 2 and end is 5, so 5 - 2 - 1 = 2 characters are taken from offset 3.
    // The views point into Html and must not outlive it.
    const size_t end = Lower.find(close, start);
    out.push_back(Html.substr(start + 1, (end == std::string::npos ? Lower.size() : end) - start - 1));
  }
  return out;
}

std::string htmlWords(std::string_view Html, const std::string& Lower) {
  std::string words;
  for (const std::string_view p : elements(Html, Lower, "p")) {
    // "<strong>Error</strong>: ..." reads "Error : ...".
    const std::string text = pageText(p);
    if (text.rfind("Error", 0) != 0) continue;
    // "Error : No route" has its colon at 6 and gives "No route", while "Errors: two" is passed
    // over because an "s" stands at 5.
    const size_t colon = text.find_first_not_of(' ', 5);
    if (colon == std::string::npos || text[colon] != ':') continue;
    std::string said = text.substr(colon + 1);
    said.erase(0, said.find_first_not_of(' '));
    if (said.empty()) continue;
    if (!words.empty()) words += "; ";
    words += said;
  }
  if (words.empty())
    for (const std::string_view title : elements(Html, Lower, "title"))
      if (words = pageText(title); !words.empty()) break;
  if (words.empty())
    for (const std::string_view body : elements(Html, Lower, "body"))
      if (words = pageText(body); !words.empty()) break;
  return words;
}

std::string jsonText(const TLWJsonTree& Tree, const TLWJsonTree::TNode* Node) {
  switch (Node->Kind) {
    case TLWJsonTree::jkString: return TLWJsonTree::String(Node);
    // An object gives no text itself, but its members can still be found by name. With the route
    // members, an error object holding code 5 and message "No route" reads "5: No route".
    case TLWJsonTree::jkObject:
    case TLWJsonTree::jkNull: return {};
    case TLWJsonTree::jkArray: {
      std::string out;
      for (const TLWJsonTree::TNode* item = Tree.First(Node); item != nullptr; item = Tree.Next(item)) {
        const std::string text = jsonText(Tree, item);
        if (text.empty()) continue;
        if (!out.empty()) out += "; ";
        out += text;
      }
      return out;
    }
    default: return std::string(TLWJsonTree::Raw(Node));
  }
}

}  // namespace

std::string ServiceErrorWords(std::string_view Body, std::initializer_list<std::string_view> Members) {
  const size_t first = Body.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  Body.remove_prefix(first);
  std::string words;
  if (Body.front() == '{') {
    TLWJsonTree tree;
    if (tree.Parse(Body))
      for (const std::string_view name : Members) {
        const TLWJsonTree::TNode* node = tree.FindFirst(tree.Root(), name);
        const std::string text = node == nullptr ? std::string() : jsonText(tree, node);
        if (text.empty()) continue;
        if (!words.empty()) words += ": ";
        words += text;
      }
  } else if (const std::string lower = lowerAscii(Body);
             lower.find("<html") != std::string::npos || lower.find("<title") != std::string::npos ||
             lower.find("<body") != std::string::npos) {
    words = htmlWords(Body, lower);
  }
  if (words.size() > kMaxWords) {
    // The limit counts bytes. words[cut] is the first byte dropped, so a two-byte character at 511
    // and 512 moves the cut back to 511 and goes as a whole.
    size_t cut = kMaxWords;
    while (cut > 0 && (static_cast<unsigned char>(words[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
    words.resize(cut);
  }
  return words;
}

std::string RouteServiceErrorWords(std::string_view Body) {
  // This order, not that of the answer, sets the order of the words: a message "Bad key" standing
  // before code 401 still reads "401: Bad key".
  return ServiceErrorWords(Body, {"code", "title", "cause", "message", "error", "error_description", "errorText",
                                  "description"});
}

std::string WithServiceErrorWords(const std::string& Error, int32_t Status, const std::string& Words) {
  // A negative status means that no answer came, so the client's own reason stands.
  if (Words.empty() || Status < 0) return Error;
  const std::string status = "HTTP status " + std::to_string(Status);
  const size_t at = Error.find(status);
  if (at == std::string::npos) return Error;
  // Whatever followed the status is dropped: "route service: HTTP status 404: raw text" with the
  // words "No route" becomes "route service: HTTP status 404: No route".
  return Error.substr(0, at + status.size()) + ": " + Words;
}

}  // namespace orvane
