// Reading a style sheet of a shape manager: 10,000 and 100,000 rules given as one text. Reading
// is linear in the number of rules, so the larger sheet should take about ten times as long as
// the smaller one (beyond that, only the cache misses of its larger memory). The rules mix
// selector forms, zoom lists, conditions, variables and range values; one selector in ten has a
// second rule chained to it. Counter: rules per second.
#include <benchmark/benchmark.h>

#include <string>

#include "core/ulwMapUtil_world.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"

using namespace orvane;

namespace {

std::string SheetText(int Rules) {
  std::string t = "@main {#5d60be}\r\n@sizes {0-12=0,13=1.5,14-20=2.5}\r\n";
  for (int i = 0; i < Rules; ++i) {
    const std::string n = std::to_string(i % 10 == 9 ? i - 1 : i);  // every tenth selector again
    switch (i % 4) {
      case 0: t.append("#g").append(n).append(".line {color:@main;weight:0-10=1,11-14=3,15-20=6;zindex:4}\r\n"); break;
      case 1: t.append(".kind:v").append(n).append(" {if:ele>=100;fcolor:#ff0000;fopacity:50;scale:@sizes}\r\n"); break;
      case 2: t.append("#g").append(n).append(".poi [zoom 12, 13] {poishape:Star;width:12;height:12}\r\n"); break;
      default: t.append("#m").append(n).append(" {visible:true;penStyle:dash;opacity:80}\r\n"); break;
    }
  }
  return t;
}

void BM_ReadSheet(benchmark::State& state) {
  const int rules = static_cast<int>(state.range(0));
  const std::string text = SheetText(rules);
  TLWWorldInfo world;
  TLWShapesGroup manager{nullptr, nullptr, &world};
  for (auto _ : state) {
    manager.Styles()->setTextRules(text);
    benchmark::DoNotOptimize(manager.Styles()->RuleList().Count());
  }
  if (!manager.Styles()->Messages().empty()) state.SkipWithError("the sheet has faults");
  state.counters["rules/s"] = benchmark::Counter(static_cast<double>(rules) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadSheet)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
