// The legend panel: the docked tool, the panel with its title, rows and footer, and the rows.
#include "companions/ulwLegendComponent.h"

#include <algorithm>
#include <cmath>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_blanks.h"

namespace orvane {

namespace {

// The row's padding on every side.
constexpr float kPad = 3;
constexpr float kCheckBoxWidth = 24;
#if LW_VCL
// The spacer beside the sample box is at least this wide in the VCL build.
constexpr float kSpacer = 7;
constexpr int32_t kItemFontSize = 11;
#else
constexpr float kSpacer = kPad;
constexpr int32_t kItemFontSize = 14;
#endif

// Sizes are floats in the controls and integers in the legend's interface; the getters and height
// calculations convert through here.
int32_t rounded(float Value) { return static_cast<int32_t>(Round(Value)); }

// The colour with 32 taken from each of red, green and blue (none below 0), alpha kept.
TAlphaColor darker(TAlphaColor C) {
  // Compares before subtracting, so a small channel stops at 0 and does not wrap: 0xFF102080
  // becomes 0xFF000060.
  const auto down = [](TAlphaColor v) { return v > 32 ? v - 32 : 0; };
  return (C & 0xFF000000) | (down((C >> 16) & 0xFF) << 16) | (down((C >> 8) & 0xFF) << 8) | down(C & 0xFF);
}

#if !LW_VCL
bool isLineStyle(TVisualStyle S) { return S == vsSolidLine || S == vsDotLine || S == vsDashLine || S == vsDashDotLine; }

// Called only for line styles, so the default case stands for vsSolidLine.
ui::TLineDash dashOf(TVisualStyle S) {
  switch (S) {
    case vsDotLine: return ui::TLineDash::Dot;
    case vsDashLine: return ui::TLineDash::Dash;
    case vsDashDotLine: return ui::TLineDash::DashDot;
    default: return ui::TLineDash::Solid;
  }
}
#endif

}  // namespace

// ---- TPanelCustomLegende -----------------------------------------------------------------------

TPanelCustomLegende::TPanelCustomLegende(ui::TComponent* AOwner) : ui::TRoundRect(AOwner) {
  // Defaults for the panel itself; rows make their sample box transparent again after creating it.
  setFill(0xFFFFFFFF);
  setStroke(0xFF000000);
}

// ---- TItemLegend -------------------------------------------------------------------------------

TItemLegend::TItemLegend(ui::TComponent* AOwner) : ui::TRoundRect(AOwner) {
  // Sizing calls can reach arrange() from here on, before the parts exist; its check of FCheckBox
  // makes them harmless.
  if (auto* parent = dynamic_cast<ui::TControl*>(AOwner)) setParent(parent);
  setFill(0);
  setStroke(0);
  Padding = ui::TPadding{kPad, kPad, kPad, kPad};
  // The line, the picture and the caption cover what lies beneath them, so each part gets its own
  // handler. All lead to the same doclick, which passes on the row and not the part.
  const auto clickable = [this](auto* Part) {
    Part->Cursor = ui::crHandPoint;
    Part->OnClick = [this](ui::TControl* Sender) { doclick(Sender); };
  };
  FColor = new TPanelCustomLegende(this);
  FColor->setParent(this);
  FColor->setFill(0);
  FColor->setWidth(16);
#if LW_VCL
  FColor->setStrokeThickness(2);
#endif
  clickable(FColor);
  FLine = new ui::TLine(FColor);
  FLine->setParent(FColor);
  FLine->setVisible(false);
  clickable(FLine);
  FImage = new ui::TImage(FColor);
  FImage->setParent(FColor);
  FImage->setVisible(false);
  clickable(FImage);
  FSepa = new ui::TRoundRect(this);
  FSepa->setParent(this);
  FSepa->setFill(0);
  FSepa->setStroke(0);
  // The spacer takes no part in hit testing, since it has no click handler of its own.
  FSepa->HitTest = false;
  FPCaption = new ui::TRoundRect(this);
  FPCaption->setParent(this);
  FPCaption->setFill(0);
  FPCaption->setStroke(0);
  FCaption = new ui::TLabel(FPCaption);
  FCaption->setParent(FPCaption);
  clickable(FCaption);
  // Must stay the last part created: arrange() takes a non-nil FCheckBox as the sign that all the
  // others exist.
  FCheckBox = new ui::TCheckBox(this);
  FCheckBox->setParent(this);
  FCheckBox->setVisible(false);
  FCheckBox->OnClick = [this](ui::TControl* Sender) { doCheckBox(Sender); };
#if LW_VCL
  setHeight(static_cast<float>(MinHeight()));
  setVisualAlignment(valLeft);
#else
  // The row's height: top padding + font size + bottom padding.
  setHeight(kPad + FCaption->Font().Size + kPad);
  arrange();
#endif
}

TItemLegend::~TItemLegend() = default;

void TItemLegend::doclick(ui::TControl*) {
  // The panel sets this relay in newRow; a row made without a panel has none, and its clicks end
  // here.
  if (FOnItemClick) FOnItemClick(this);
}

void TItemLegend::doCheckBox(ui::TControl*) {
  if (FOnItemCheckBoxChange) FOnItemCheckBoxChange(this);
}

void TItemLegend::Resize() {
  arrange();
  // A new height shifts the rows below, so the stack places them again. The cast gives nil, and
  // nothing happens, when the parent is not a stack.
  if (auto* stack = dynamic_cast<ui::TVertStack*>(Parent())) stack->Realign();
}

void TItemLegend::arrange() {
  if (FCheckBox == nullptr) return;
  // Clamped, because a row lower than its two paddings would otherwise give its parts a negative
  // height.
  const float h = std::max(0.0f, Height() - 2 * kPad);
  const float left = kPad, right = std::max(left, Width() - kPad);
  float x = left;
  if (FCheckBox->Visible()) {
    FCheckBox->SetBounds(x, kPad, kCheckBoxWidth, h);
    x += kCheckBoxWidth;
  }
  const float sample = FColor->Width();
  // With a row 140 wide, no check box, a sample of 16 and a spacer of 3, the sample covers 3 to
  // 19, the spacer 19 to 22 and the caption the remaining 115, up to 137.
  if (FVisualAlignment == valLeft) {
    FColor->SetBounds(x, kPad, sample, h);
    FSepa->SetBounds(x + sample, kPad, kSpacer, h);
    FPCaption->SetBounds(x + sample + kSpacer, kPad, std::max(0.0f, right - x - sample - kSpacer), h);
  } else {
    // Mirrored: in the same row the sample starts at 121, the spacer at 118 and the caption covers
    // 3 to 118. In a narrow row the sample stops at x, so it does not slide over the check box.
    const float sampleX = std::max(x, right - sample);
    FColor->SetBounds(sampleX, kPad, sample, h);
    FSepa->SetBounds(std::max(x, sampleX - kSpacer), kPad, kSpacer, h);
    FPCaption->SetBounds(x, kPad, std::max(0.0f, sampleX - kSpacer - x), h);
  }
  // The caption at the bottom of its area.
  const float textHeight = std::ceil(FCaption->TextExtent().Height);
  FCaption->SetBounds(0, FPCaption->Height() - textHeight, FPCaption->Width(), textHeight);
  // The picture is a child of the sample box, so its bounds start at the box's own corner, not the
  // row's.
  FImage->SetBounds(0, 0, FColor->Width(), FColor->Height());
  centreLine();
}

void TItemLegend::centreLine() {
  if (FLine == nullptr) return;
  // The line runs along the bottom of its bounds: a bottom margin of (box - thickness) / 2 puts
  // it through the box's middle.
  const float boxH = FColor->Height();
  const float margin = std::max(0.0f, (boxH - FLine->Thickness()) / 2);
  FLine->SetBounds(0, 0, FColor->Width(), boxH - margin);
}

// Colour and style changes both go through here, so either one replaces a picture with a drawn
// sample. FGraphicAssigned is left as it is.
void TItemLegend::clearPicture() {
  FImage->setVisible(false);
  FImage->Clear();
}

void TItemLegend::setColor(TAlphaColor AColor) {
  clearPicture();
  FRememberedColor = AColor;
  // The line keeps the plain item colour even while hidden; outside the VCL build setVisualStyle
  // reads it back to fill the box.
  FLine->setStroke(AColor);
  FColor->setColor(AColor);
  FColor->setBorderColor(AColor);
  FColor->setStrokeDash(ui::TLineDash::Solid);
  FColor->setBorderColor(darker(AColor));
}

void TItemLegend::setBorderColor(TAlphaColor AColor) { FColor->setBorderColor(AColor); }

void TItemLegend::setVisualStyle(TVisualStyle AStyle) {
  clearPicture();
#if LW_VCL
  // The sample box draws the style itself, in its own colour.
  FVisualStyle = AStyle;
  FLine->setVisible(false);
  FColor->setStyle(AStyle);
#else
  const bool line = isLineStyle(AStyle);
  FLine->setVisible(line);
  FVisualStyle = AStyle;
  if (line) {
    // The box turns fully transparent, so that only the line inside it is seen.
    FColor->setColor(0);
    FColor->setBorderColor(0);
    FLine->setDash(dashOf(AStyle));
  } else if (AStyle == vsFillRect) {
    // The frame takes the plain colour too, replacing the darker shade that setColor left. Calling
    // setColor after the style therefore gives a different frame from calling it before.
    FColor->setColor(FLine->Stroke());
    FColor->setBorderColor(FLine->Stroke());
  } else {
    // For vsFrame only the fill goes; the frame keeps the colour it has, which is why the border
    // colour may be set before the style.
    FColor->setColor(0);
  }
#endif
}

void TItemLegend::setGraphic(const TBitmap* AGraphic) {
  FGraphicAssigned = AGraphic != nullptr;
  if (AGraphic == nullptr) {
    setVisualStyle(FVisualStyle);
#if LW_VCL
    // Then the remembered colour.
    setColor(FRememberedColor);
#endif
    return;
  }
  FImage->setBitmap(*AGraphic);
  // A picture 32 high makes the row 38 high, whatever height it had.
  setHeight(static_cast<float>(AGraphic->Height()) + 2 * kPad);
  // The box only ever widens here: with a box of 16, a picture 40 wide makes it 40 and one 10 wide
  // leaves it at 16.
  FColor->setWidth(static_cast<float>(std::max(rounded(FColor->Width()), AGraphic->Width())));
  FImage->setVisible(true);
  FLine->setVisible(false);
  FColor->setColor(0);
  FColor->setBorderColor(0);
  // Needed after the width change: the sample box's width is an input of arrange(), and the
  // caption must move to make room.
  arrange();
}

bool TItemLegend::isGraphic() const {
#if LW_VCL
  // The flag alone is not enough: a later colour or style change hides the picture without
  // resetting it.
  return FGraphicAssigned && FImage->Visible();
#else
  return FImage->Visible() && !FImage->Bitmap().IsEmpty() && FImage->Bitmap().Width() >= 1;
#endif
}

int32_t TItemLegend::ItemVisualWidth() const { return rounded(FColor->Width()); }

void TItemLegend::setVisualWidth(int32_t Value) {
  // The box's own width is where this setting is stored; arrange() reads it from there and places
  // the spacer and caption around it.
  FColor->setWidth(static_cast<float>(std::max(0, Value)));
  arrange();
}

int32_t TItemLegend::ItemVisualWeight() const { return rounded(FLine->Thickness()); }

void TItemLegend::setVisualWeight(int32_t Value) {
  FLine->setThickness(static_cast<float>(std::max(0, Value)));
#if LW_VCL
  FColor->setWeight(std::max(0, Value));
#endif
  // The centre depends on the thickness, so the line's bounds are worked out again even while it
  // is hidden.
  centreLine();
}

void TItemLegend::setVisualAlignment(TVisualAlignment A) {
  FVisualAlignment = A;
  arrange();
}

void TItemLegend::setItemAlignment(ui::TTextAlign Value) {
  FItemAlignment = Value;
  FCaption->setHorzAlign(Value);
}

void TItemLegend::setItemChecked(bool Value) { FCheckBox->setIsChecked(Value); }

void TItemLegend::setItemCheckBox(bool Value) {
  FCheckBox->setVisible(Value);
  // Showing the check box moves the parts after it 24 to the right, and hiding it gives the
  // caption that room back.
  arrange();
}

int32_t TItemLegend::ItemFontSize() const { return rounded(FCaption->Font().Size); }

int32_t TItemLegend::MinHeight() const { return rounded(FCaption->TextExtent().Height + 2 * kPad); }

void TItemLegend::setItemHeight(int32_t N) { setHeight(static_cast<float>(std::max(N, MinHeight()))); }

int32_t TItemLegend::ItemHeight() const { return rounded(Height()); }

void TItemLegend::setFontSize(int32_t N) {
  ui::TUIFont font = FCaption->Font();
  font.Size = static_cast<float>(N);
  FCaption->setFont(font);
#if LW_VCL
  setHeight(static_cast<float>(MinHeight()));
#else
  // Replaces any height set earlier, by setItemHeight or by a picture. Size 14 asks for 20, and
  // setItemHeight raises that to MinHeight if the caption's line is higher.
  setItemHeight(rounded(static_cast<float>(N) + 2 * kPad));
#endif
  // The row's height may come out unchanged while the text's height does not, so the caption is
  // placed again in any case.
  arrange();
}

void TItemLegend::setCaption(const std::string& text) {
  FCaption->setText(text);
  // Setting the same size again recalculates the row's height for the new text.
  setFontSize(ItemFontSize());
}

void TItemLegend::setFontName(const std::string& name) {
  ui::TUIFont font = FCaption->Font();
  font.Family = name;
  FCaption->setFont(font);
  // Another family can have another line height at the same size, so the height is recalculated
  // here as well.
  setFontSize(ItemFontSize());
}

void TItemLegend::setFontColor(TAlphaColor Value) { FCaption->setFontColor(Value); }

// ---- TPanelLegend ------------------------------------------------------------------------------

TPanelLegend::TPanelLegend(ui::TComponent* AOwner) : TPanelCustomLegende(AOwner) {
#if !LW_VCL
  MakeShadowEffect();
#endif
  FVisualAlignment = valLeft;
  FItemAlignment = ui::TTextAlign::Leading;
  if (auto* parent = dynamic_cast<ui::TControl*>(AOwner)) setParent(parent);
  // Runs before the labels and the scroll box exist; arrange() returns at once until the footer is
  // made.
  SetBounds(X(), Y(), 150, 150);
  setOpacity(1);
  Padding = ui::TPadding{kPad, kPad, kPad, kPad};
  FTitle = new ui::TLabel(this);
  FTitle->setParent(this);
  FTitle->setFont(ui::TUIFont{ui::TUIFont{}.Family, 20, true});
  FTitle->setVisible(false);
  FScrollBox = new ui::TScrollBox(this);
  FScrollBox->setParent(this);
  // Created after the title and the scroll box, because arrange() tests only the footer to know
  // that all three exist.
  FFooter = new ui::TLabel(this);
  FFooter->setParent(this);
  FFooter->setFont(ui::TUIFont{ui::TUIFont{}.Family, 10, false});
  FFooter->setVisible(false);
  FFooter->setHorzAlign(ui::TTextAlign::Center);
  FVisualWidth = 16;
  FFontSize = kItemFontSize;
  FItemHeight = 24;
  FVisualWeight = 2;
  arrange();
}

TPanelLegend::~TPanelLegend() {
  // The rows go with the scroll box.
  FList.clear();
}

void TPanelLegend::Resize() { arrange(); }

void TPanelLegend::arrange() {
  if (FFooter == nullptr) return;
  // For a panel of 150 x 150 with padding 3, a title 27 high and a footer 14 high, the scroll box
  // is 144 wide and runs from 30 to 133.
  const float w = std::max(0.0f, Width() - Padding.Left - Padding.Right);
  float top = Padding.Top, bottom = std::max(top, Height() - Padding.Bottom);
  if (FTitle->Visible()) {
    const float h = std::ceil(FTitle->TextExtent().Height);
    FTitle->SetBounds(Padding.Left, top, w, h);
    top += h;
  }
  if (FFooter->Visible()) {
    const float h = std::ceil(FFooter->TextExtent().Height);
    // In a panel too low for both labels the footer stops below the title, and the scroll box
    // shrinks to height 0 rather than a negative one.
    FFooter->SetBounds(Padding.Left, std::max(top, bottom - h), w, h);
    bottom = std::max(top, bottom - h);
  }
  FScrollBox->SetBounds(Padding.Left, top, w, bottom - top);
}

TItemLegend* TPanelLegend::getItem(int32_t index) const {
  return index >= 0 && index < getCount() ? FList[static_cast<size_t>(index)] : nullptr;
}

TItemLegend* TPanelLegend::newRow() {
  // The scroll box's content is owner and parent at once, so the row is shown there and freed with
  // it.
  auto* row = new TItemLegend(FScrollBox->Content());
  row->FOnItemClick = [this](TObject* Sender) { doClick(Sender); };
  row->FOnItemCheckBoxChange = [this](TObject* Sender) { doCheckBoxChange(Sender); };
  return row;
}

void TPanelLegend::stackLast(TItemLegend& Row) {
  // Below every row already there, whatever their heights.
  float bottom = 0;
  // The new row must not be in FList yet, or its own height would count. Rows ending at 20 and 44
  // put it at 44.5, strictly below the last one, before Add realigns the stack.
  for (const TItemLegend* r : FList) bottom = std::max(bottom, r->Y() + r->Height());
  Row.setPosition(0, bottom + 0.5f);
}

TItemLegend* TPanelLegend::Add(const std::string& ACaption, TAlphaColor AColor, TVisualStyle AStyle, TObject* AObject) {
  TItemLegend* row = newRow();
  if (AStyle == vsFrame) {
    // A frame has no fill, so the colour goes to the border alone. setColor comes first because it
    // overwrites the border.
    row->setColor(0);
    row->setBorderColor(AColor);
  } else {
    row->setColor(AColor);
  }
#if LW_VCL
  row->setVisualStyle(AStyle);
#endif
  row->setCaption(ACaption);
  row->setItemObject(AObject);
  row->setVisualWidth(FVisualWidth);
  row->setFontSize(FFontSize);
  row->setFontName(FontName());
#if !LW_VCL
  row->setFontColor(FontColor());
  // Must follow setColor, since vsFillRect takes its colour from the line's stroke.
  row->setVisualStyle(AStyle);
#endif
  stackLast(*row);
  row->setVisualAlignment(FVisualAlignment);
  row->setItemAlignment(FItemAlignment);
#if LW_VCL
  // Must follow the caption and font calls, each of which puts the height back to MinHeight.
  row->setItemHeight(FItemHeight);
#endif
  row->setVisualWeight(FVisualWeight);
  row->setItemCheckBox(FItemCheckBox);
  applyCursor(*row);
  FList.push_back(row);
  // Once the row has its final height and is in the list, the stack settles all positions.
  FScrollBox->Content()->Realign();
  return row;
}

TItemLegend* TPanelLegend::Add(const std::string& ACaption, const TBitmap* AGraphic, TObject* AObject) {
  TItemLegend* row = newRow();
#if !LW_VCL
  // Comes first here, so the width and font settings below decide the final box width and row
  // height, not the picture's size.
  row->setGraphic(AGraphic);
#endif
  row->setCaption(ACaption);
  row->setItemObject(AObject);
  row->setVisualWidth(FVisualWidth);
  row->setFontSize(FFontSize);
  row->setFontName(FontName());
#if !LW_VCL
  row->setFontColor(FontColor());
#endif
  stackLast(*row);
  row->setVisualAlignment(FVisualAlignment);
  row->setItemAlignment(FItemAlignment);
#if LW_VCL
  // After the alignments, so that the sample box and the row keep the picture's size.
  row->setGraphic(AGraphic);
#endif
  row->setItemCheckBox(FItemCheckBox);
  applyCursor(*row);
  FList.push_back(row);
  FScrollBox->Content()->Realign();
  return row;
}

void TPanelLegend::Delete(int32_t index) {
  TItemLegend* row = getItem(index);
  if (row == nullptr) return;
  // Leaves the list before it is freed, so FList never holds a pointer to a dead row; the
  // realignment then closes the gap.
  FList.erase(FList.begin() + index);
  delete row;
  FScrollBox->Content()->Realign();
}

// Trimmed in the VCL build.
std::string TPanelLegend::labelText(const ui::TLabel& Label) {
#if LW_VCL
  return std::string(TrimLineBlanks(Label.Text()));
#else
  return Label.Text();
#endif
}

void TPanelLegend::setLabelText(ui::TLabel& Label, const std::string& text) {
  Label.setText(text);
  // A text of blanks counts as text, so its label is shown even where labelText trims it to
  // nothing.
  Label.setVisible(!text.empty());
  // A label that appears, disappears or changes height leaves the scroll box more or less room.
  arrange();
}

std::string TPanelLegend::getTitle() const { return labelText(*FTitle); }
void TPanelLegend::setTitle(const std::string& text) { setLabelText(*FTitle, text); }
std::string TPanelLegend::getFooter() const { return labelText(*FFooter); }
void TPanelLegend::setFooter(const std::string& text) { setLabelText(*FFooter, text); }

void TPanelLegend::setTitleAlignment(ui::TTextAlign Value) { FTitle->setHorzAlign(Value); }
void TPanelLegend::setFooterAlignment(ui::TTextAlign Value) { FFooter->setHorzAlign(Value); }
int32_t TPanelLegend::TitleFontSize() const { return rounded(FTitle->Font().Size); }
int32_t TPanelLegend::FooterFontSize() const { return rounded(FFooter->Font().Size); }

void TPanelLegend::setTitleFontSize(int32_t Value) {
  ui::TUIFont font = FTitle->Font();
  font.Size = static_cast<float>(Value);
  FTitle->setFont(font);
  arrange();
}

void TPanelLegend::setFooterFontSize(int32_t Value) {
  ui::TUIFont font = FFooter->Font();
  font.Size = static_cast<float>(Value);
  FFooter->setFont(font);
  arrange();
}

// Common path of the panel-wide settings: rows change in list order, then one final realignment
// covers all their new heights.
void TPanelLegend::forEachRow(const std::function<void(TItemLegend&)>& Apply) {
  for (TItemLegend* row : FList) Apply(*row);
  FScrollBox->Content()->Realign();
}

void TPanelLegend::setFontName(const std::string& Value) {
  for (ui::TLabel* label : {FTitle, FFooter}) {
    ui::TUIFont font = label->Font();
    font.Family = Value;
    // Title and footer share one family but keep their own size and weight, hence the copy of each
    // label's font.
    label->setFont(font);
  }
  arrange();
  forEachRow([&](TItemLegend& r) { r.setFontName(Value); });
}

void TPanelLegend::setFontColor(TAlphaColor Value) {
  FTitle->setFontColor(Value);
  FFooter->setFontColor(Value);
#if !LW_VCL
  forEachRow([&](TItemLegend& r) { r.setFontColor(Value); });
#endif
}

// Each row's height is recalculated from the new size, so an earlier ItemHeight is no longer in
// force on the rows, though FItemHeight still holds it. Set the height after the font size.
void TPanelLegend::setItemFontSize(int32_t Value) { setForRows(FFontSize, Value, &TItemLegend::setFontSize); }

// A row whose caption needs more than Value keeps its MinHeight, so rows may end up higher than
// the stored setting.
void TPanelLegend::setItemHeight(int32_t Value) { setForRows(FItemHeight, Value, &TItemLegend::setItemHeight); }

void TPanelLegend::setItemAlignment(ui::TTextAlign Value) { setForRows(FItemAlignment, Value, &TItemLegend::setItemAlignment); }

void TPanelLegend::setItemCheckBox(bool Value) { setForRows(FItemCheckBox, Value, &TItemLegend::setItemCheckBox); }

void TPanelLegend::setVisualAlignment(TVisualAlignment Value) { setForRows(FVisualAlignment, Value, &TItemLegend::setVisualAlignment); }

void TPanelLegend::setVisualWidth(int32_t Value) { setForRows(FVisualWidth, Value, &TItemLegend::setVisualWidth); }

void TPanelLegend::setVisualWeight(int32_t Value) { setForRows(FVisualWeight, Value, &TItemLegend::setVisualWeight); }

void TPanelLegend::applyCursor(TItemLegend& Row) const {
#if LW_VCL
  // The hand only while a click is listened to.
  const ui::TCursor cursor = OnItemClick ? ui::crHandPoint : ui::crDefault;
  Row.SampleBox()->Cursor = Row.Line()->Cursor = Row.Image()->Cursor = Row.Caption()->Cursor = cursor;
#else
  (void)Row;
#endif
}

void TPanelLegend::doClick(TObject* Sender) {
  // Sender is the row, passed on unchanged, so a handler can read its ItemObject or caption.
  if (OnItemClick) OnItemClick(Sender);
}

void TPanelLegend::doCheckBoxChange(TObject* Sender) {
  if (OnItemCheckBoxChange) OnItemCheckBoxChange(Sender);
}

// ---- TLegendComponent --------------------------------------------------------------------------

TLegendComponent::TLegendComponent(TOrvaneControl* Map) : TLWCustomTool(Map), FLegend(new TPanelLegend(Map)) {
  // The map owns the panel: freed with the map, the tool forgets it.
  FLegend->AddFreeNotification([this](ui::TComponent*) { FLegend = nullptr; });
  FLegend->Name = "Legend";
  Add("Legend", FLegend, lwTopRight);
  setXYRadius(0);
}

TLegendComponent::~TLegendComponent() {
  // The entry first, then the panel.
  if (FComponent != nullptr) {
    TLWComponent* entry = FComponent;
    // The entry is removed while the panel it refers to still exists.
    entry->Remove();
  }
  delete FLegend;
}

void TLegendComponent::setXYRadius(float Value) {
  // 25 is stored as 10 and -3 as 0. The value is kept even when the panel is already gone.
  if (Value > 10) {
    if (FXYRadius == 10) return;
    Value = 10;
  }
  FXYRadius = std::max(0.0f, Value);
  if (FLegend != nullptr) {
    FLegend->setXRadius(FXYRadius);
    FLegend->setYRadius(FXYRadius);
  }
}

}  // namespace orvane
