// Text builders of the exchange formats: KML 2.2 and GPX 1.1 envelopes and elements, the first
// coordinate of a KML "coordinates" element, one WKT geometry split into coordinate groups, and
// the escapes that keep user text valid inside XML and JSON.
//
// Every builder returns a string; callers write it out. User text (names, descriptions, keys and
// values) is escaped wherever it lands: XML character data and attribute values by XmlEscape,
// CDATA sections split around "]]>", JSON strings by JsonQuote. These three also replace each
// byte that is not part of valid UTF-8 by U+FFFD.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// ---- Escapes ----------------------------------------------------------------------------------
// "&", "<", ">", double and single quotes as entities, TAB, LF and CR as character references
// (read back unchanged, also in attribute values); the other characters below 32, which XML 1.0
// forbids, are dropped. Safe in text and in quoted attribute values.
std::string XmlEscape(std::string_view S);
// "<![CDATA[" S "]]>", every "]]>" inside S split across two sections so that none ends early.
std::string KmlCDATA(std::string_view S);
// S between double quotes with '"', '\\' and control characters escaped as JSON requires.
std::string JsonQuote(std::string_view S);
// S is a number by JSON's grammar (no leading zeros, no "+", no ".5" or "5.", no NaN or inf).
bool IsJsonNumber(std::string_view S);
// The shortest decimal text of X for JSON ("null" for NaN and the infinities, which JSON cannot
// hold).
std::string JsonNumber(double X);

// ---- Documents --------------------------------------------------------------------------------
// XML declaration, the "kml" element (KML 2.2 as default namespace, the extension namespace under
// "gx"), "<Document>" Body "</Document></kml>" on one line.
std::string KmlDocument(std::string_view Body);
// XML declaration, the "gpx" element (GPX 1.1 as default namespace, "xsi" with the GPX 1.1 schema
// location, version 1.1, creator TLWOrvane), Body, "</gpx>".
std::string GpxDocument(std::string_view Body);

// ---- Elements ---------------------------------------------------------------------------------
// "<name>" S "</name>", S escaped.
std::string KmlName(std::string_view S);
// "<description>" + KmlCDATA(S) + "</description>".
std::string KmlDescription(std::string_view S);
// One "Data" element per name=value item of S (items separated by ";", the name before the first
// "=", an item without "=" has an empty value), inside "<ExtendedData>"; empty for an empty S.
// Names and values escaped.
std::string KmlExtendData(std::string_view S);
// The same from items already split: a value may then hold ";" and "=".
std::string KmlExtendData(const std::vector<std::pair<std::string, std::string>>& Items);
// "<TimeStamp><when>" ISO text "</when></TimeStamp>"; empty when D is 0.
std::string KmlTime(double D);
// "<TimeStamp>" with "<begin>" when Begin is not 0 and "<end>" when End is not 0 (the form our
// KML reader takes back); empty when both are 0.
std::string KmlBeginEndTime(double Begin, double End);
// "<time>" ISO text "</time>"; empty when D is 0.
std::string GpxTime(double D);

// ---- Readers ----------------------------------------------------------------------------------
// The first tuple after "<coordinates>": longitude, latitude and, when present, altitude (-9999
// when the tuple has two numbers). A number that does not read is -1. False without
// "<coordinates>" or without the "," after the longitude.
bool KmlExtractCoordinates(std::string_view S, double& Lat, double& Lng, double& Alt);

// Reads one geometry of WKT from the 1-based position Pos up to the 1-based position Len (both
// clamped to the text), advancing Pos. ObjType receives the type word ("POINT", "LINESTRING",
// "POLYGON", "MULTIPOLYGON", ...), IsMulti whether it holds "MULTI", and List one entry per
// coordinate group: its numbers separated by single spaces. A single geometry gives its first
// group (a polygon's outer ring); a multi geometry gives every group in order. A leading
// "GEOMETRYCOLLECTION(" is stepped over, so its first member is read. False when no type word is
// found; ERangeError when the text ends before a group is closed (or has no group at all, as
// "POINT EMPTY").
bool ExtractWKTObjectGeometry(std::string_view WKT, int& Pos, int Len, std::string& ObjType,
                              std::vector<std::string>& List, bool& IsMulti);

}  // namespace orvane
ORVANE_PUBLIC_END
