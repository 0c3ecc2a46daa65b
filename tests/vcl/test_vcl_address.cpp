// The address edit against the loopback Nominatim server and its published example answers
// (tests/data/geocode/nominatim_search.xml: a house in Birmingham, then London): scripted typing
// with the clock in hand, so that the throttle of the searches shows; completion in place; the
// keys; a choice by key and by click with the position handed to the host; the list's place and
// its bold matches on pixel probes; and what a change of focus leaves in the edit.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "companions/ulwMapAdressEdit.h"
#include "control/ulwRegister.h"
#include "core/ulwMapUtil_globals.h"
#include "platform/lwClock.h"
#include "platform/lwDispatcher.h"
#include "platform/ui/lwUI.h"
#include "services/ulwgeoLocalise.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

const std::string kHouse =
    "135, Pilkington Avenue, Wylde Green, City of Birmingham, West Midlands (county), B72, United Kingdom";
const std::string kLondon = "London, Greater London, England, SW1A 2DU, United Kingdom";

class AddressEditTest : public ::testing::Test {
protected:
  void SetUp() override {
    server.OnPrefix("/search", [this](const TRecordedRequest&, TTestResponse& Response) {
      std::lock_guard<std::mutex> g(lock);
      Response.ContentType = "text/xml";
      Response.Body = answer;
    });
    answer = ReadDataFile("geocode/nominatim_search.xml");
    savedKey = _MapQuestKey.get();
    _MapQuestKey = std::string();
    clock = std::make_shared<TManualClock>(100000);
    SetClock(clock);
    FreeAdressFormList();
    list = &AdressFormList();
    list->GeoLocalise().setNominatimServeur(server.Url(""));
    host = std::make_unique<ui::THeadlessHost>(400, 300);
    edit = new TLWAdressEdit(host->Form());
    edit->SetBounds(20, 20, 300, 24);
    edit->OnAddress = [this](TObject*, double Lat, double Lng) { chosen.push_back({Lat, Lng}); };
  }
  void TearDown() override {
    host.reset();
    FreeAdressFormList();
    ResetClock();
    _MapQuestKey = savedKey;
  }

  // The searches the server received, as their query texts.
  std::vector<std::string> Queries() {
    std::vector<std::string> out;
    for (const TRecordedRequest& r : server.Requests()) out.push_back(r.Param("q"));
    return out;
  }
  // Lets the clock run Ms milliseconds, running the timers that fall due.
  void Wait(int64_t Ms) {
    clock->AdvanceMs(Ms);
    Dispatcher().pump();
  }
  // Pumps until the asynchronous answer of the last search has reached the list.
  void AwaitList() {
    ASSERT_TRUE(Dispatcher().pumpUntil([&] { return list->Showing(); }, 10000));
  }
  // A pixel of the host's surface as last painted, without its alpha.
  uint32_t Pixel(int32_t X, int32_t Y) {
    cairo_surface_t* s = host->Surface();
    cairo_surface_flush(s);
    const auto* row = cairo_image_surface_get_data(s) + Y * cairo_image_surface_get_stride(s);
    return reinterpret_cast<const uint32_t*>(row)[X] & 0x00FFFFFF;
  }

  TestServer server;
  std::mutex lock;
  std::string answer;
  std::string savedKey;
  std::shared_ptr<TManualClock> clock;
  std::unique_ptr<ui::THeadlessHost> host;
  TLWAdressFormList* list = nullptr;
  TLWAdressEdit* edit = nullptr;
  struct TLatLngSeen {
    double Lat, Lng;
  };
  std::vector<TLatLngSeen> chosen;
};

TEST_F(AddressEditTest, TypingSearchesThrottledAndCompletesInPlace) {
  edit->DoEnter();
  edit->TypeText("Lo");
  // Two characters are not searched.
  EXPECT_EQ(server.RequestCount(), 0u);
  EXPECT_EQ(edit->Text(), "Lo");
  edit->TypeChar(U'n');
  // The first request goes at once, with the options' limit.
  AwaitList();
  ASSERT_EQ(Queries(), (std::vector<std::string>{"Lon"}));
  EXPECT_EQ(server.Requests()[0].Param("limit"), "20");
  EXPECT_EQ(list->Items(), (std::vector<std::string>{kHouse, kLondon}));

  // 100 ms later: completed from the first answer that starts with what was typed, the rest
  // selected; the search waits for the timer.
  Wait(100);
  edit->TypeChar(U'd');
  EXPECT_EQ(edit->Text(), kLondon);
  EXPECT_EQ(edit->SelStart(), 4);
  EXPECT_EQ(edit->SelText(), kLondon.substr(4));
  EXPECT_EQ(list->Items(), (std::vector<std::string>{kLondon}));
  EXPECT_TRUE(list->SearchTimerOn());
  EXPECT_EQ(server.RequestCount(), 1u);
  // Each key starts the interval again.
  Wait(300);
  edit->TypeChar(U'o');
  Wait(499);
  EXPECT_EQ(server.RequestCount(), 1u);
  Wait(2);
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return server.RequestCount() == 2u; }, 10000));
  EXPECT_EQ(Queries().back(), "Londo");
  EXPECT_FALSE(list->SearchTimerOn());

  // Backspace shows only what is typed, without completion.
  edit->PressKey(TLWAdressEdit::vkBack);
  EXPECT_EQ(edit->Text(), "Lond");
  EXPECT_EQ(edit->SelStart(), 4);
  EXPECT_EQ(edit->SelLength(), 0);
  // A search after a pause longer than the interval goes at once again.
  Wait(600);
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return server.RequestCount() == 3u; }, 10000));
  EXPECT_EQ(Queries().back(), "Lond");
}

TEST_F(AddressEditTest, LimitFollowsMaxAddressAndSynchronousSearchAnswersAtOnce) {
  edit->Options().setMaxAddress(5);
  EXPECT_EQ(edit->Options().LimitSuffix(), "&limit=5");
  // Asynchronous, through services that carry a key: the text goes in capitals, the limit as set.
  _MapQuestKey = std::string("K");
  edit->DoEnter();
  edit->TypeText("Lon");
  AwaitList();
  EXPECT_EQ(server.Requests()[0].Param("limit"), "5");
  EXPECT_EQ(server.Requests()[0].Param("q"), "LON");
  _MapQuestKey = std::string();
  edit->DoExit();
  server.ClearRequests();
  Wait(600);
  edit->setText("");
  edit->Options().setThreadEnabled(false);
  edit->DoEnter();
  edit->TypeText("Bir");
  // Answered before the key returned.
  EXPECT_TRUE(list->Showing());
  ASSERT_EQ(server.RequestCount(), 1u);
  const std::string target = server.Requests()[0].Target;
  EXPECT_NE(target.find("q=Bir&limit=5"), std::string::npos) << target;
  // An unknown address hides the list.
  {
    std::lock_guard<std::mutex> g(lock);
    answer = ReadDataFile("geocode/nominatim_noresult.xml");
  }
  Wait(600);
  edit->TypeChar(U'x');
  EXPECT_FALSE(list->Showing());
  EXPECT_EQ(edit->Text(), "Birx");
}

TEST_F(AddressEditTest, KeysWalkTheAnswersAndEnterHandsThePositionOn) {
  edit->Options().setThreadEnabled(false);
  edit->DoEnter();
  edit->TypeText("Lon");
  ASSERT_TRUE(list->Showing());
  // Down walks the rows: the row's text with the rest after the caret selected; past the last
  // row comes the typed text again; Up from there goes to the last row.
  struct TStep {
    uint16_t Key;
    int32_t Index;
    std::string Text;
    int32_t SelStart, SelLength;
  } steps[] = {
      {TLWAdressEdit::vkDown, 0, kHouse, 3, static_cast<int32_t>(kHouse.size()) - 3},
      {TLWAdressEdit::vkDown, 1, kLondon, 3, static_cast<int32_t>(kLondon.size()) - 3},
      {TLWAdressEdit::vkDown, -1, "Lon", 3, 0},
      {TLWAdressEdit::vkUp, 1, kLondon, 3, static_cast<int32_t>(kLondon.size()) - 3},
  };
  for (const TStep& s : steps) {
    uint16_t key = s.Key;
    edit->KeyDown(key, 0);
    EXPECT_EQ(key, 0) << "consumed";
    EXPECT_EQ(list->ListBox()->ItemIndex(), s.Index);
    EXPECT_EQ(edit->ItemIndex(), s.Index);
    EXPECT_EQ(edit->Text(), s.Text);
    EXPECT_EQ(edit->SelStart(), s.SelStart);
    EXPECT_EQ(edit->SelLength(), s.SelLength);
  }
  int selected = 0;
  edit->OnSelect = [&](TObject*) { ++selected; };
  edit->PressKey(TLWAdressEdit::vkReturn);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_DOUBLE_EQ(chosen[0].Lat, 51.5073219);
  EXPECT_DOUBLE_EQ(chosen[0].Lng, -0.1276474);
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(edit->Text(), kLondon);
  EXPECT_EQ(edit->SelStart(), static_cast<int32_t>(kLondon.size()));
  EXPECT_EQ(edit->Nominatim().Display_name(), kLondon);
  EXPECT_EQ(list->Edit(), nullptr);
  EXPECT_FALSE(list->Showing());
}

TEST_F(AddressEditTest, EnterWithoutSelectionTakesTheFirstRowOfTheFilteredList) {
  edit->Options().setThreadEnabled(false);
  edit->DoEnter();
  edit->TypeText("Lon");
  // "Lond" leaves London alone in the list: Enter takes London, not the first answer of the
  // search (the house in Birmingham).
  edit->TypeChar(U'd');
  edit->PressKey(TLWAdressEdit::vkReturn);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_DOUBLE_EQ(chosen[0].Lat, 51.5073219);
  EXPECT_EQ(edit->ItemIndex(), 1);
}

TEST_F(AddressEditTest, EscapeCutsAtTheCaretAndArrowsDropAWholeSelection) {
  edit->Options().setThreadEnabled(false);
  edit->DoEnter();
  edit->TypeText("Lond");
  ASSERT_TRUE(list->Showing());
  ASSERT_EQ(edit->Text(), kLondon);
  edit->PressKey(TLWAdressEdit::vkEscape);
  EXPECT_EQ(edit->Text(), "Lond");
  EXPECT_FALSE(list->Showing());
  EXPECT_TRUE(list->Items().empty());
  // Escape with the list closed changes nothing, and a control character is no text.
  edit->PressKey(TLWAdressEdit::vkEscape);
  edit->TypeChar(U'\x01');
  EXPECT_EQ(edit->Text(), "Lond");

  // With the list closed, Left or Right over a whole selection only drops it.
  edit->setSelStart(0);
  edit->setSelLength(4);
  uint16_t key = TLWAdressEdit::vkRight;
  edit->KeyDown(key, 0);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(edit->SelLength(), 0);
  EXPECT_EQ(edit->SelStart(), 0);
  // With the shift key held the key goes on to the edit: the selection shrinks by one.
  edit->setSelLength(4);
  key = TLWAdressEdit::vkLeft;
  edit->KeyDown(key, ui::ssShift);
  EXPECT_EQ(key, TLWAdressEdit::vkLeft);

  // Delete searches the text before the caret again.
  Wait(600);
  const size_t before = server.RequestCount();
  edit->setText("Birmingham");
  edit->setSelStart(3);
  edit->PressKey(TLWAdressEdit::vkDelete);
  EXPECT_EQ(server.RequestCount(), before + 1);
  EXPECT_EQ(Queries().back(), "Bir");
  EXPECT_EQ(edit->Text(), "Biringham");
}

TEST_F(AddressEditTest, ClickingAnAnswerMovesTheFocusOnAndHandsItsPositionOn) {
  TLWAdressEdit* next = nullptr;
  std::vector<std::string> order;
  edit->OnFocusNext = [&](TLWAdressEdit* Sender) {
    next = Sender;
    order.push_back("focus");
    Sender->DoExit();
  };
  edit->OnAddress = [&](TObject*, double Lat, double Lng) {
    chosen.push_back({Lat, Lng});
    order.push_back("address");
  };
  edit->DoEnter();
  edit->TypeText("Lon");
  AwaitList();
  ui::TControl* form = list->Form();
  const float firstRow = static_cast<float>(list->ListBoxMeasureItem(0)) / 2;
  const ui::TPointF at = form->LocalToAbsolute({10, firstRow});
  host->InjectMouseDown(ui::mbLeft, at.X, at.Y);
  host->InjectMouseUp(ui::mbLeft, at.X, at.Y);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_DOUBLE_EQ(chosen[0].Lat, 52.5487429714954);
  EXPECT_DOUBLE_EQ(chosen[0].Lng, -1.81602098644987);
  EXPECT_EQ(edit->Text(), kHouse);
  EXPECT_EQ(list->Edit(), nullptr);
  // The focus moves on once the click is over.
  Dispatcher().pumpUntil([&] { return next != nullptr; }, 2000);
  EXPECT_EQ(next, edit);
  EXPECT_EQ(order, (std::vector<std::string>{"address", "focus"}));
  EXPECT_FALSE(edit->Focused());
}

TEST_F(AddressEditTest, ListOpensBelowTheEditOrAboveWhenItWouldLeaveTheForm) {
  edit->Options().setThreadEnabled(false);
  struct TCase {
    float EditY;
    bool Below;
  } cases[] = {{20, true}, {260, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.EditY);
    Wait(600);
    edit->SetBounds(20, c.EditY, 300, 24);
    edit->DoEnter();
    edit->setText("");
    edit->TypeText(c.Below ? "Lon" : "Lond");
    ASSERT_TRUE(list->Showing());
    const ui::TControl* form = list->Form();
    EXPECT_EQ(form->X(), 20);
    EXPECT_EQ(form->Width(), 300);
    EXPECT_EQ(form->Height(), static_cast<float>(list->Listbox_CalcLineHeights()));
    if (c.Below)
      EXPECT_EQ(form->Y(), c.EditY + 24);
    else
      EXPECT_EQ(form->Y() + form->Height(), c.EditY);
    // The list follows the edit while shown.
    edit->setPosition(40, c.EditY);
    Wait(100);
    EXPECT_EQ(form->X(), 40);
    edit->DoExit();
    EXPECT_FALSE(list->Showing());
    EXPECT_FALSE(list->MoveTimerOn());
  }
}

TEST_F(AddressEditTest, RowsDrawTheSearchedTextBold) {
  edit->Options().setThreadEnabled(false);
  edit->Options().setFontColor(0xFF0000FF);
  edit->Options().setFontBoldColor(0xFFFF0000);
  edit->DoEnter();
  edit->TypeText("lon");
  ASSERT_TRUE(list->Showing());
  host->PaintNow();
  const ui::TControl* form = list->Form();
  // Counts the reddish and bluish pixels of a row in the columns [X0, X1).
  const auto count = [&](int32_t Row, int32_t X0, int32_t X1, int& red, int& blue) {
    red = blue = 0;
    int32_t top = static_cast<int32_t>(form->Y());
    for (int32_t r = 0; r < Row; ++r) top += list->ListBoxMeasureItem(r);
    for (int32_t y = top; y < top + list->ListBoxMeasureItem(Row); ++y)
      for (int32_t x = static_cast<int32_t>(form->X()) + X0; x < static_cast<int32_t>(form->X()) + X1; ++x) {
        const uint32_t p = Pixel(x, y);
        const int rr = static_cast<int>((p >> 16) & 0xFF), bb = static_cast<int>(p & 0xFF);
        if (rr > 150 && bb < 120) ++red;
        if (bb > 150 && rr < 120) ++blue;
      }
  };
  const int boldEnd = static_cast<int>(ui::MeasureText("Lon", ui::TUIFont{edit->Font.Family, edit->Font.Size, true}).Width);
  int red = 0, blue = 0;
  // London: "Lon" (matched whatever its case) is bold red, the rest blue.
  count(1, 0, boldEnd, red, blue);
  EXPECT_GT(red, 10);
  EXPECT_EQ(blue, 0);
  count(1, boldEnd + 2, 280, red, blue);
  EXPECT_GT(blue, 10);
  EXPECT_EQ(red, 0);
  // The house holds no "lon": all of it blue.
  count(0, 0, 290, red, blue);
  EXPECT_EQ(red, 0);
  EXPECT_GT(blue, 10);
}

TEST_F(AddressEditTest, EnteringAnEditKeepsWhatItHolds) {
  auto* other = new TLWAdressEdit(host->Form());
  other->SetBounds(20, 100, 300, 24);
  edit->setText("10 Downing Street");
  edit->DoEnter();
  EXPECT_EQ(edit->Text(), "10 Downing Street");
  EXPECT_EQ(edit->TextHint(), "Address");
  // Typing in one edit, moving to the other and back.
  edit->setText("");
  edit->TypeText("Pilk");
  edit->DoExit();
  other->DoEnter();
  other->TypeText("Birm");
  other->DoExit();
  edit->DoEnter();
  EXPECT_EQ(edit->Text(), "Pilk");
  EXPECT_EQ(other->Text(), "Birm");
  EXPECT_EQ(list->Edit(), edit);
}

TEST_F(AddressEditTest, TheListLetsGoOfAnEditOrAFormThatIsFreed) {
  edit->Options().setThreadEnabled(false);
  edit->DoEnter();
  edit->TypeText("Lon");
  ASSERT_TRUE(list->Showing());
  delete edit;
  edit = nullptr;
  EXPECT_EQ(list->Edit(), nullptr);
  EXPECT_FALSE(list->Showing());
  auto* again = new TLWAdressEdit(host->Form());
  again->DoEnter();
  ASSERT_EQ(list->Edit(), again);
  // The host's form goes with the edit on it.
  host.reset();
  EXPECT_EQ(list->Edit(), nullptr);
  EXPECT_EQ(list->Form()->Parent(), nullptr);
}

// The deliverable's registration puts the edit beside the map on the palette page: a designer
// makes one on its form, and registering again keeps one entry of each.
TEST_F(AddressEditTest, RegisterPutsTheEditBesideTheMapOnThePalettePage) {
  Register();
  Register();
  std::vector<std::string> pages, classes;
  for (const TRegisteredComponent& c : RegisteredComponents()) {
    pages.push_back(c.Page);
    classes.push_back(c.ClassName);
  }
  EXPECT_EQ(classes, (std::vector<std::string>{"TLWOrvane", "TLWAdressEdit"}));
  EXPECT_EQ(pages, (std::vector<std::string>{"RIZidi", "RIZidi"}));
  const TComponentFactory make = FindComponentFactory("TLWAdressEdit");
  ASSERT_TRUE(make);
  ui::TComponent* made = make(host->Form(), true);
  auto* madeEdit = dynamic_cast<TLWAdressEdit*>(made);
  ASSERT_NE(madeEdit, nullptr);
  EXPECT_EQ(madeEdit->Parent(), host->Form());
  madeEdit->DoEnter();
  EXPECT_EQ(list->Edit(), madeEdit);
  delete madeEdit;
  EXPECT_EQ(list->Edit(), nullptr);
}

}  // namespace
}  // namespace orvane::test
