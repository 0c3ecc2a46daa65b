// Style expressions: every node kind against one small feature, plain nodes with {field}
// templates and legacy stops, the typed colour, real and integer values, shared nodes across a
// cache reset, and malformed texts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rendering/ulwVectorExpressions.h"
#include "vector_fixture.h"

using namespace orvane;
using orvane::test::TVectorLayerFixture;

namespace {

// Runs expression texts against one shared point feature and compares a printed form of each
// result with the text in a table row. A text takes one of two paths: through the factory and a
// resolve step in Evaluate, or through a node or typed holder that is given the text with
// setExpression and then asked with GetValue. DescribeValue turns either result into a string that
// carries its kind, so a right number of the wrong kind still fails. The feature is built on the
// first call and lives until the program ends. The factory is shared between the tests too, and
// one of them empties it, so no test may count on nodes left by another.
TVectorLayerFixture& Street() {
  // The values are all texts, rank included, so a numeric comparison in the tables has to pass it
  // through to-number first. The value of weird looks like a template to show that substituted
  // text is not expanded again, and upper differs from the class value only in letter case, for
  // the match rows.
  static TVectorLayerFixture fixture({{VMT_POINT,
                                       {{"name", "Main Street"},
                                        {"ref", "A1"},
                                        {"class", "park"},
                                        {"rank", "5"},
                                        {"weird", "{name}"},
                                        {"upper", "PARK"}}}});
  return fixture;
}

// Text is the body of an expression array without its outer brackets, so ["get","name"] is written
// "get","name".
TCustomVectorExpressionValue Evaluate(const std::string& Text, double Zoom) {
  TCustomVectorExpressionValue v;
  FactoryExpression().BuildExpressionValue(Text, v);
  // Building only parses: an operator text comes back as a value that holds a node. This step
  // computes it for the zoom and the feature, which is why one text can give different results in
  // different rows.
  return ResolveExpressionValue(v, Zoom, &Street().Feature(0));
}

// The prefix keeps kinds apart: the text 5 prints as s:5 and the real number 5 as d:5, so a lost
// or added conversion shows in the comparison.
std::string DescribeValue(const TCustomVectorExpressionValue& v) {
  switch (v.EType) {
    case etString: return "s:" + v.toString;
    case etBoolean: return v.toBoolean ? "b:true" : "b:false";
    case etColor: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "c:%08X", v.toColor);
      return buf;
    }
    case etInteger: return "i:" + std::to_string(v.toInteger);
    case etDouble: {
      char buf[32];
      // Six significant digits hide the last-bit noise of interpolation. An expected value that is
      // computed in a test must be printed with this same format.
      std::snprintf(buf, sizeof buf, "d:%.6g", v.toDouble);
      return buf;
    }
    // The coordinates print without decimals, so a fractional input shows here already rounded:
    // 0,1.5 is expected as p:0,2.
    case etPoint: return "p:" + std::to_string(v.toPoint.X) + "," + std::to_string(v.toPoint.Y);
    case etExpression: return "expression";
    case etError: return "error";
  }
  // Reached only if the kind is none of those listed above. The switch has no default, so a
  // compiler that warns about unhandled enumerators can point out a kind added later.
  return "?";
}

// The struct holds bare pointers, so a text that is not a literal must stay alive as long as the
// table that refers to it. Expected is compared with a std::string, hence by content and not by
// address.
struct ExpressionCase {
  const char* Text;
  double Zoom;
  const char* Expected;
};

}  // namespace

// The interpolation rows can be checked by hand. With stops 5:1, 10:3 and 15:13, zoom 12 lies 2/5
// into the second span and gives 3 + 0.4 * 10 = 7. With base 2 and stops 0:0 and 2:30, zoom 1
// gives (2^1 - 1) / (2^2 - 1) = 1/3 of 30, which is 10. Outside the stops the nearest end value
// holds, and a single stop is an error. A missing property reads as an empty text and not as an
// error, which is what lets coalesce move on to its next item.
TEST(VectorExpressions, EachNodeKindAgainstAFeatureAndZoom) {
  const ExpressionCase cases[] = {
      {R"("zoom")", 7, "d:7"},
      {R"("get","name")", 7, "s:Main Street"},
      {R"("get","missing")", 7, "s:"},
      {R"("get")", 7, "error"},
      {R"("get",["zoom"])", 7, "error"},
      {R"("has","name")", 7, "s:Main Street"},
      // interpolate: at, below, above and between stops
      {R"("interpolate",["linear"],["zoom"],5,1,10,3)", 7.5, "d:2"},
      {R"("interpolate",["linear"],["zoom"],5,1,10,3)", 4, "d:1"},
      {R"("interpolate",["linear"],["zoom"],5,1,10,3)", 12, "d:3"},
      {R"("interpolate",["linear"],["zoom"],5,1,10,3)", 10, "d:3"},
      {R"("interpolate",["linear"],["zoom"],5,1,10,3,15,13)", 12, "d:7"},
      {R"("interpolate",["exponential",2],["zoom"],0,0,2,30)", 1, "d:10"},
      {R"("interpolate",["linear"],["get","rank"],0,0,10,100)", 0, "d:50"},
      {R"("interpolate",["linear"],3,0,0,10,100)", 0, "d:30"},
      {R"("interpolate",["linear"],["zoom"],0,"#00ff00",10,"#ff0000")", 5, "c:FF808000"},
      {R"("interpolate",["linear"],["zoom"],5,1)", 7, "error"},
      {R"("interpolate",["linear"],"nonsense",0,0,10,100)", 7, "error"},
      // match: labels ignore case, a label list, an input equal to an output
      {R"("match",["get","class"],"park","#00ff00","#808080")", 7, "c:FF00FF00"},
      {R"("match",["get","upper"],"park","#00ff00","#808080")", 7, "c:FF00FF00"},
      {R"("match",["get","ref"],"park","#00ff00","#808080")", 7, "c:FF808080"},
      {R"("match",["get","class"],["wood","park"],"#00ff00","#808080")", 7, "c:FF00FF00"},
      {R"("match","#00ff00","park","#00ff00","wood","#008000","#808080")", 7, "s:wood"},
      {R"("match",["get","class"],"park",["get","name"],"none")", 7, "s:Main Street"},
      {R"("match",["get","class"])", 7, "error"},
      // coalesce
      {R"("coalesce",["get","name:fr"],["get","name"])", 7, "s:Main Street"},
      {R"("coalesce",["get","name:fr"],"unnamed")", 7, "s:unnamed"},
      {R"("coalesce",["get","name:fr"],["get","name:de"])", 7, "s:"},
      // concat
      {R"x("concat",["get","name"]," (",["get","ref"],")")x", 7, "s:Main Street (A1)"},
      {R"("concat","z",["zoom"])", 7, "s:z7"},
      {R"("concat","a",["get"],"b")", 7, "s:a"},
      // in
      {R"("in","a","b","a")", 7, "b:true"},
      {R"("in","c","b","a")", 7, "b:false"},
      {R"("in",["get","class"],"wood","park")", 7, "b:true"},
      {R"("in","a")", 7, "error"},
      // comparisons with literals and with nodes
      {R"("==",["get","class"],"park")", 7, "b:true"},
      {R"("!=",["get","class"],"park")", 7, "b:false"},
      {R"(">",["to-number",["get","rank"]],3)", 7, "b:true"},
      {R"("<",["to-number",["get","rank"]],3)", 7, "b:false"},
      {R"("<=",["to-number",["get","rank"]],5)", 7, "b:true"},
      {R"(">=",["zoom"],8)", 7, "b:false"},
      {R"(">=",["zoom"],7)", 7, "b:true"},
      // a text holding a number and a number are of different kinds: unequal and unordered
      {R"("==",["get","rank"],5)", 7, "b:false"},
      {R"("!=",["get","rank"],5)", 7, "b:true"},
      {R"(">",["get","rank"],3)", 7, "b:false"},
      {R"("<=",["get","rank"],5)", 7, "b:false"},
      {R"("==",["zoom"],["get","rank"])", 5, "b:false"},
      {R"("==",["zoom"],["to-number",["get","rank"]])", 5, "b:true"},
      {R"("==",["get","name"],["get","name"])", 7, "b:true"},
      {R"("==",["get","rank"],["get","rank"])", 7, "b:true"},
      {R"("==",["zoom"],true)", 7, "b:false"},
      {R"("!=",["zoom"],true)", 7, "b:true"},
      {R"("==",["get","class"])", 7, "b:false"},
      // all / any / not
      {R"("all",["==",["get","class"],"park"],[">",["to-number",["get","rank"]],3])", 7, "b:true"},
      {R"("all",["==",["get","class"],"park"],[">",["to-number",["get","rank"]],9])", 7, "b:false"},
      {R"("any",["==",["get","class"],"wood"],["has","name"])", 7, "b:true"},
      {R"("any",["==",["get","class"],"wood"],["has","nothing"])", 7, "b:false"},
      {R"("!",["==",["get","class"],"wood"])", 7, "b:true"},
      {R"("!",["get","name"])", 7, "error"},
      {R"("!")", 7, "error"},
      // to-boolean / to-number
      {R"("to-boolean","true")", 7, "b:true"},
      {R"("to-boolean",["==",["get","class"],"park"])", 7, "b:true"},
      {R"("to-number",["get","rank"])", 7, "d:5"},
      {R"("to-number",["get","name"],7)", 7, "d:7"},
      {R"("to-number","x")", 7, "d:0"},
      // image
      {R"("image","airport_11")", 7, "s:airport_11"},
      {R"("image",["get","class"])", 7, "s:park"},
      {R"("image",["zoom"])", 7, "error"},
  };
  // The zoom is part of the message because several rows share one text and differ only in it.
  for (const ExpressionCase& c : cases) EXPECT_EQ(DescribeValue(Evaluate(c.Text, c.Zoom)), c.Expected) << c.Text << " @" << c.Zoom;
}

// These values are looked at straight after building, with no resolve step, so the Zoom column
// plays no part. An empty text is an empty string, not an error. The alpha of 0.5 becomes 0.5 *
// 255 = 127.5, rounded to 128, hence the leading 80.
TEST(VectorExpressions, LiteralsReadByKind) {
  const ExpressionCase cases[] = {
      {"", 0, "s:"},      {"12.5", 0, "d:12.5"},     {"#ff0000", 0, "c:FFFF0000"},
      {"park", 0, "s:park"}, {"rgba(0,0,255,0.5)", 0, "c:800000FF"},
  };
  for (const ExpressionCase& c : cases) {
    TCustomVectorExpressionValue v;
    FactoryExpression().BuildExpressionValue(c.Text, v);
    EXPECT_EQ(DescribeValue(v), c.Expected) << c.Text;
  }
  TCustomVectorExpressionValue v;
  FactoryExpression().BuildExpressionValue(R"("get","name")", v);
  // An operator text is not computed while it is built: the value only carries the node, which
  // waits for a zoom and a feature.
  EXPECT_EQ(v.EType, etExpression);
  // ASSERT and not EXPECT, since the next line dereferences the node and must not run without one.
  ASSERT_TRUE(v.Expression);
  EXPECT_EQ(v.Expression->Name(), eaGet);
}

TEST(VectorExpressions, OperatorNamesSelectNodeKinds) {
  EXPECT_EQ(TFactoryExpression::ExpressionName(R"("to-boolean",1)"), eaBoolean);
  EXPECT_EQ(TFactoryExpression::ExpressionName(R"("to-number",1)"), eaNumber);
  // The name is matched as a whole: "!in" must not be taken for the shorter operator "!".
  EXPECT_EQ(TFactoryExpression::ExpressionName(R"("!in","a")"), eaNotIn);
  EXPECT_EQ(TFactoryExpression::ExpressionName(R"("Get","a")"), eaNone);  // exact text only
  EXPECT_EQ(TFactoryExpression::ExpressionName(""), eaNone);
  // An unknown operator builds a plain node only when an item looks like an expression.
  EXPECT_FALSE(FactoryExpression().getExpression(R"("frobnicate",1,2)"));
  const TExpressionNode plain = FactoryExpression().getExpression(R"("frobnicate",["get","name"])");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->Name(), eaNone);
  // Only the kind is checked here; the text that such a node gives is left open.
  EXPECT_EQ(plain->GetValue(7, &Street().Feature(0)).EType, etString);
  // A body that starts with an array builds nothing.
  EXPECT_FALSE(FactoryExpression().getExpression(R"(["get","name"],1)"));
}

// A text field held by its own plain node, as the painter holds "text-field".
TEST(VectorExpressions, TextTemplatesAndLegacyTextStops) {
  // Legacy text stops step and do not mix: zoom 10 still shows the text of stop 8, stop 12 takes
  // over at exactly 12, and a zoom below the first stop uses the first text. In the raw string, \n
  // is a backslash and the letter n, which the node turns into a carriage return and line feed.
  // Blanks around a plain text are trimmed.
  const ExpressionCase cases[] = {
      {"{name}", 7, "Main Street"},
      {"{name} ({ref})", 7, "Main Street (A1)"},
      {"}{name}", 7, "}Main Street"},
      {"{name", 7, "{name"},
      {"}", 7, "}"},
      {"{missing}{other}", 7, ""},
      {"{weird}", 7, "{name}"},  // a value holding braces is not read again
      {"{{name}}", 7, "}"},       // the key "{name" is absent; the last brace stays
      {R"(Line\nTwo {ref})", 7, "Line\r\nTwo A1"},
      {"  plain text  ", 7, "plain text"},
      {R"("get","name")", 7, "Main Street"},
      {R"("coalesce",["get","name:fr"],["get","name"])", 7, "Main Street"},
      {R"("stops":[[8,"{ref}"],[12,"{name}"]])", 7, "A1"},
      {R"("stops":[[8,"{ref}"],[12,"{name}"]])", 10, "A1"},
      {R"("stops":[[8,"{ref}"],[12,"{name}"]])", 12, "Main Street"},
      {R"("stops":[[8,"{ref}"],[12,"{name}"]])", 15, "Main Street"},
  };
  for (const ExpressionCase& c : cases) {
    // A new node for each row, so that nothing set by one text can reach the next.
    TBaseExpression node;
    node.setExpression(c.Text);
    // The node gets the same text twice, as expression and as literal, so that operator texts and
    // plain templates can run through the same loop.
    node.setLitteral(c.Text);
    const TCustomVectorExpressionValue v = node.GetValue(c.Zoom, &Street().Feature(0));
    EXPECT_EQ(v.EType, etString) << c.Text;
    EXPECT_EQ(v.toString, c.Expected) << c.Text << " @" << c.Zoom;
  }
  // Without a feature every token reads empty.
  TBaseExpression node;
  node.setExpression("{name}!");
  EXPECT_EQ(node.GetValue(7, nullptr).toString, "!");
}

TEST(VectorExpressions, InterpolationFactorWithBase) {
  // The first four members go to ZoomInterpolationFactor in this order and t is the result
  // expected from it.
  struct F {
    double z0, z1, z, b, t;
  };
  // Two rows guard against dividing by zero. Equal stops give 0, and base 1, for which (b^n - 1) /
  // (b^m - 1) would be 0/0, gives the plain linear share, here 1/2.
  const F cases[] = {
      {10, 10, 10, 1, 0},
      {10, 12, 11, 1, 0.5},
      {0, 2, 1, 2, 1.0 / 3},
      {6, 20, 13, 1.4, (std::pow(1.4, 7) - 1) / (std::pow(1.4, 14) - 1)},
      {0, 4, 2, -3, 0.5},  // an unusable base mixes linearly
  };
  for (const F& c : cases) EXPECT_NEAR(ZoomInterpolationFactor(c.z0, c.z1, c.z, c.b), c.t, 1e-12);
  // Colours mix per channel: halfway from green to red has no blue and no carry.
  EXPECT_EQ(InterpolateColor(0xFF00FF00, 0xFFFF0000, 0.5), 0xFF808000u);
  // The ends must be exact: factor 1 gives the second colour with no channel short by one, alpha
  // included, and two equal colours stay unchanged at a factor such as 0.3 that could bring in
  // rounding.
  EXPECT_EQ(InterpolateColor(0x00000000, 0xFFFFFFFF, 1.0), 0xFFFFFFFFu);
  EXPECT_EQ(InterpolateColor(0x10203040, 0x10203040, 0.3), 0x10203040u);
}

TEST(VectorExpressions, ColourValues) {
  // Zoom 13 is halfway between green at 12 and blue at 14, so both channels come to 127.5 and
  // round to 80 hex. Zoom 12 gives its stop unmixed, and zooms 9 and 15 keep the first and last
  // colour.
  const ExpressionCase cases[] = {
      {"#ff0000", 3, "c:FFFF0000"},
      {R"("base":1,"stops":[[10,"#000000"],[12,"#00ff00"],[14,"#0000ff"]])", 13, "c:FF008080"},
      {R"("base":1,"stops":[[10,"#000000"],[12,"#00ff00"],[14,"#0000ff"]])", 12, "c:FF00FF00"},
      {R"("base":1,"stops":[[10,"#000000"],[12,"#00ff00"],[14,"#0000ff"]])", 9, "c:FF000000"},
      {R"("base":1,"stops":[[10,"#000000"],[12,"#00ff00"],[14,"#0000ff"]])", 15, "c:FF0000FF"},
      {R"("stops":[[10,"#000000"],[12,"not a colour"]])", 12, "c:00000000"},
      {R"x("stops":[[10,"rgb(300,0,0)"]])x", 12, "c:00000000"},  // an unreadable colour is transparent
      {R"("match",["get","class"],"park","#00ff00","#808080")", 7, "c:FF00FF00"},
      {R"("get","colour")", 7, "s:"},
      {"nonsense", 7, "s:"},  // no usable value: the cleared record, transparent
  };
  for (const ExpressionCase& c : cases) {
    TColorVectorExpression v;
    v.setExpression(c.Text);
    EXPECT_EQ(DescribeValue(v.GetValue(c.Zoom, &Street().Feature(0))), c.Expected) << c.Text << " @" << c.Zoom;
  }
}

TEST(VectorExpressions, RealAndIntegerValues) {
  // The value at zoom 13 between 0.5 at zoom 6 and 18 at zoom 20: 7 of 14 levels with base 1.4
  // give a factor of about 0.087 and so about 2.016, where a linear mix would give 9.25.
  const double exp13 = 0.5 + 17.5 * (std::pow(1.4, 7) - 1) / (std::pow(1.4, 14) - 1);
  char expected13[32];
  // Printed as DescribeValue prints a real number, so that the two strings can be equal. The
  // buffer must outlive the table below, which keeps only a pointer to it.
  std::snprintf(expected13, sizeof expected13, "d:%.6g", exp13);
  // A text that gives no usable number reads as 1, not 0, and so does a stop whose value is
  // unreadable. Pairs mix by coordinate: halfway between [0,1] and [0,3] is 0,2.
  const ExpressionCase real[] = {
      {"2", 0, "d:2"},
      {"2", 18, "d:2"},
      {"0,1.5", 5, "p:0,2"},
      {R"("base":1.4,"stops":[[6,0.5],[20,18]])", 5, "d:0.5"},
      {R"("base":1.4,"stops":[[6,0.5],[20,18]])", 13, expected13},
      {R"("base":1.4,"stops":[[6,0.5],[20,18]])", 21, "d:18"},
      {R"("stops":[[10,[0,1]],[14,[0,3]]])", 12, "p:0,2"},
      {R"("stops":[[10,"x"]])", 12, "d:1"},
      {R"("interpolate",["linear"],["zoom"],5,1,10,3)", 7.5, "d:2"},
      {"nonsense", 7, "d:1"},
      {"", 7, "d:1"},
  };
  for (const ExpressionCase& c : real) {
    TDoubleVectorExpression v;
    v.setExpression(c.Text);
    EXPECT_EQ(DescribeValue(v.GetValue(c.Zoom, &Street().Feature(0))), c.Expected) << c.Text << " @" << c.Zoom;
  }
  const ExpressionCase integer[] = {
      {"2.5", 0, "i:2"},
      {R"("stops":[[10,0],[12,4]])", 9, "i:1"},   // stop values are at least 1
      {R"("stops":[[10,0],[12,4]])", 11, "i:2"},  // 2.5 rounds to even
      {R"("stops":[[10,0],[12,4]])", 12, "i:4"},
      {"1,2", 0, "p:1,2"},
      {"nonsense", 0, "i:1"},
  };
  for (const ExpressionCase& c : integer) {
    TIntegerVectorExpression v;
    v.setExpression(c.Text);
    EXPECT_EQ(DescribeValue(v.GetValue(c.Zoom, &Street().Feature(0))), c.Expected) << c.Text << " @" << c.Zoom;
  }
}

TEST(VectorExpressions, SharedNodesOutliveACacheReset) {
  const std::string text = R"("interpolate",["linear"],["zoom"],5,1,10,3)";
  TDoubleVectorExpression a, b;
  a.setExpression(text);
  b.setExpression(text);
  ASSERT_TRUE(a.BaseExpression());
  EXPECT_EQ(a.BaseExpression(), b.BaseExpression());  // one node for one text
  // Kept only to compare addresses. The comparison at the end is reliable because a and b still
  // own the old node, so a new one cannot be placed at the same address.
  const TBaseExpression* before = a.BaseExpression().get();
  // Clearing gives up the factory's own references; a node lives on for as long as a holder has
  // it.
  FactoryExpression().Clear();  // as a style load does
  EXPECT_EQ(FactoryExpression().Count(), 0u);
  // Both holders still evaluate their node (no dangling reference) ...
  EXPECT_EQ(DescribeValue(a.GetValue(7.5, nullptr)), "d:2");
  // Zoom 10 is the last stop and gives its value 3. No feature is needed, as this expression reads
  // only the zoom.
  EXPECT_EQ(DescribeValue(b.GetValue(10, nullptr)), "d:3");
  // ... and new look-ups build a fresh one.
  EXPECT_NE(FactoryExpression().getExpression(text).get(), before);
}

TEST(VectorExpressions, MalformedTextsNeverFail) {
  std::string deep = R"("==",1,1)";
  // Wraps the comparison in 300 nested negations. This text is well formed and tests depth:
  // building and evaluating it must cope with that much nesting.
  for (int i = 0; i < 300; ++i) deep = R"x("!",[)x" + deep + "]";
  const std::string texts[] = {
      R"("interpolate",["linear")",
      R"("interpolate",["linear"],["zoom"],"a","b","c","d")",
      R"("match")",
      R"("==",)",
      R"(]]]["get")",
      R"("coalesce")",
      R"("concat")",
      R"("all")",
      R"("any")",
      R"("image")",
      R"("to-number")",
      R"("stops":[[)",
      R"("stops":[["x"]])",
      R"({"stops":[[1,2],[3]]})",
      "[[[[[[",
      "\"",
      deep,
  };
  for (const std::string& t : texts) {
    // A low, a middle and a high zoom, so that texts which still yield stops are tried at
    // different places relative to them.
    for (double zoom : {0.0, 7.0, 30.0}) {
      // Each text goes through the factory and all three kinds of holder. The results are dropped,
      // because only getting to the end without an exception counts. The whole block is one macro
      // argument, so a comma outside parentheses, as in a declaration of two variables, would
      // split it and break the build.
      EXPECT_NO_THROW({
        const TCustomVectorExpressionValue v = Evaluate(t, zoom);
        (void)v;
        TColorVectorExpression c;
        c.setExpression(t);
        (void)c.GetValue(zoom, &Street().Feature(0));
        TDoubleVectorExpression d;
        d.setExpression(t);
        (void)d.GetValue(zoom, &Street().Feature(0));
        TBaseExpression plain;
        plain.setExpression(t);
        (void)plain.GetValue(zoom, &Street().Feature(0));
      }) << t;
    }
  }
}
