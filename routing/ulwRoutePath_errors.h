// What the error answer of a web service says for itself. A service that refuses a request
// answers with an error status and a text of its own: a JSON object with its code and message,
// an HTML page (a gateway's, titled by the status; the Overpass interpreter's, whose paragraph
// says "Error: ..."). The reason a client gives is then the status and those words, not the
// start of the raw text.
//
// Threads: pure functions, any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// The words of an error answer; "" when it has none that read:
// - a JSON object: the texts of Members, each found wherever it stands in the answer, in the
//   order of Members, joined by ": " (an array gives its texts joined by "; ");
// - an HTML page: its error paragraphs (a paragraph reading "Error: ..." gives what follows the
//   colon), else its title, else its text; tags removed, character references decoded, blanks
//   made one;
// - any other text: "".
// At most 512 characters.
std::string ServiceErrorWords(std::string_view Body, std::initializer_list<std::string_view> Members);
// The JSON members route services put their reason in: code, title, cause, message, error,
// error_description, errorText, description.
std::string RouteServiceErrorWords(std::string_view Body);
// A request's error text (ServiceRequest's "<service>: HTTP status <status>: <start of the
// body>") with Words in place of the body's start; Error unchanged when Words is empty or the
// text holds no such status.
std::string WithServiceErrorWords(const std::string& Error, int32_t Status, const std::string& Words);

}  // namespace orvane
ORVANE_PUBLIC_END
