// One keystroke in the address edit with 20 answers in its list: the key (the list filtered, the
// text completed in place, the search timer started again) and the host's repaint that shows the
// edit and the redrawn list (goal: under 5 ms a key). The keys are random prefixes of random
// answers, one character more each time, so that the list holds from one answer to all of them.
// "fresh" is the first keystroke after the list was made (fonts and layouts cold); "warm" the
// run after; "paint_only" repaints the same host without a key, the baseline of the same run:
// "x_paint" is the keystroke's time over it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "companions/ulwMapAdressEdit.h"
#include "platform/lwClock.h"
#include "platform/lwDispatcher.h"
#include "platform/ui/lwUI.h"
#include "services/ulwOpenMapQuestServices.h"
#include "services/ulwgeoLocalise.h"

namespace {

using namespace orvane;

const char* const kPlaces[] = {
    "Lyon, Rhône, Auvergne-Rhône-Alpes, France",  "Lille, Nord, Hauts-de-France, France",
    "Limoges, Haute-Vienne, Nouvelle-Aquitaine, France", "Lens, Pas-de-Calais, Hauts-de-France, France",
    "Laval, Mayenne, Pays de la Loire, France",   "Lorient, Morbihan, Bretagne, France",
    "London, Greater London, England, United Kingdom", "Leeds, West Yorkshire, England, United Kingdom",
    "Leicester, England, United Kingdom",         "Lisboa, Grande Lisboa, Portugal",
    "Leipzig, Sachsen, Deutschland",              "Linz, Oberösterreich, Österreich",
    "Lausanne, Vaud, Schweiz/Suisse/Svizzera",    "Lugano, Ticino, Svizzera",
    "Luxembourg, Canton Luxembourg, Lëtzebuerg",  "Ljubljana, Slovenija",
    "Lodz, województwo łódzkie, Polska",          "Lublin, województwo lubelskie, Polska",
    "Liège, Wallonie, België / Belgique",         "Leuven, Vlaams-Brabant, België / Belgique",
};

struct TScene {
  std::shared_ptr<TManualClock> clock = std::make_shared<TManualClock>(1000000);
  std::unique_ptr<ui::THeadlessHost> host;
  TLWAdressEdit* edit = nullptr;
  std::mt19937 rng{7};

  TScene() {
    SetClock(clock);
    FreeAdressFormList();
    TLWAdressFormList& list = AdressFormList();
    // A server that refuses at once: the one search the scene starts with fails fast.
    list.GeoLocalise().setNominatimServeur("http://127.0.0.1:1");
    host = std::make_unique<ui::THeadlessHost>(800, 600);
    edit = new TLWAdressEdit(host->Form());
    edit->SetBounds(40, 40, 420, 26);
    edit->DoEnter();
    list.setOldText("Lxx");
    Dispatcher().pumpUntil([&] { return list.GeoLocalise().MapQuestServices().Pending(TOpenMapQuestServices::mqSearch) == 0; },
                           5000);
    Dispatcher().pump();
    // The 20 answers, as a search would have left them.
    TNominatimResults answers;
    int i = 0;
    for (const char* name : kPlaces) {
      TNominatimResult r;
      r.DataList().Add(std::string("display_name=") + name);
      r.DataList().Add("lat=" + std::to_string(45.0 + i * 0.25));
      r.DataList().Add("lon=" + std::to_string(2.0 + i * 0.5));
      answers.push_back(r);
      ++i;
    }
    list.GeoLocalise().MapQuestServices().setSearchResults(std::move(answers));
    list.doOnSearch();
    host->PaintNow();
  }
  ~TScene() {
    host.reset();
    FreeAdressFormList();
    ResetClock();
  }
  // The edit holds a random prefix of a random answer; the key is its next character.
  char32_t Prepare() {
    const std::string name = kPlaces[rng() % 20];
    const size_t k = 3 + rng() % 6;
    edit->setText(name.substr(0, k));
    return static_cast<char32_t>(static_cast<unsigned char>(name[k]));
  }
  void Key(char32_t c) {
    edit->TypeChar(c);
    host->PaintNow();
  }
};

double KeyMs(TScene& s, int Keys) {
  double total = 0;
  for (int i = 0; i < Keys; ++i) {
    const char32_t c = s.Prepare();
    const auto t0 = std::chrono::steady_clock::now();
    s.Key(c);
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  return total / Keys;
}

double PaintMs(TScene& s, int Paints) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < Paints; ++i) s.host->PaintNow();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / Paints;
}

void BM_AddressKeystroke(benchmark::State& state) {
  double fresh = 0, warm = 0, paint = 0;
  int runs = 0;
  for (auto _ : state) {
    TScene scene;
    fresh += KeyMs(scene, 1);
    warm += KeyMs(scene, 50);
    paint += PaintMs(scene, 50);
    ++runs;
  }
  state.counters["fresh_ms"] = fresh / runs;
  state.counters["warm_ms"] = warm / runs;
  state.counters["paint_only_ms"] = paint / runs;
  state.counters["x_paint"] = paint > 0 ? warm / paint : 0;
}
BENCHMARK(BM_AddressKeystroke)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
