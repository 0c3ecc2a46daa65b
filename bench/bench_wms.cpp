// Reading a 5 MB WMS capabilities document (a real MapServer document's layers repeated, nested
// two deep) into its layer tree, beside a bare expat SAX pass over the same text that only
// counts elements: the pair runs in one program, so the ratio is read side by side.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "layers/ulwNativeLayer_wmscaps.h"

namespace {

const std::string& Document() {
  static const std::string doc = [] {
    std::ifstream in(std::string(ORVANE_TEST_DATA) + "/wms/mapserver6-mesonet-130.xml", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    // The document's layer tree, its nested layers repeated until the text passes 5 MB.
    const size_t open = text.find("<Layer queryable");
    const size_t close = text.rfind("</Layer>\n  </Layer>");
    const std::string layers = text.substr(open, close + 8 - open) + "\n";
    std::string out = text.substr(0, open);
    while (out.size() < (5u << 20)) out += layers;
    out += text.substr(close + 8);
    return out;
  }();
  return doc;
}

void BM_Capabilities_Ours(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    orvane::TLWWMSCapabilities caps;
    if (!caps.Read(doc)) state.SkipWithError(caps.Error().c_str());
    benchmark::DoNotOptimize(caps.Layers.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_Capabilities_Ours)->Unit(benchmark::kMillisecond);

void BM_Capabilities_BareExpat(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    size_t elements = 0;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &elements);
    XML_SetElementHandler(
        parser, [](void* data, const XML_Char*, const XML_Char**) { ++*static_cast<size_t*>(data); },
        [](void*, const XML_Char*) {});
    XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
    if (XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1) != XML_STATUS_OK)
      state.SkipWithError(XML_ErrorString(XML_GetErrorCode(parser)));
    XML_ParserFree(parser);
    benchmark::DoNotOptimize(elements);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_Capabilities_BareExpat)->Unit(benchmark::kMillisecond);

}  // namespace
