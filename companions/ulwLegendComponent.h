// The legend panel: a titled, scrollable list of rows that explains what the map shows, docked
// on the map by the host.
//
//   TLegendComponent     the docked tool: makes the panel and docks it as "Legend" at the top-right
//                        corner; its XYRadius rounds the panel's corners (0 to 10)
//   TPanelLegend         the panel: a title (shown while not empty) above a scroll box of rows,
//                        a footer (shown while not empty) below it, and a drop shadow; settings
//                        that every row takes; OnItemClick and OnItemCheckBoxChange with the row
//                        as Sender
//   TItemLegend          one row, from the left: a check box (24 pixels, shown on demand), the
//                        sample box, a spacer and the caption (or, with valRight, the caption
//                        before the spacer and the sample box). The sample is a frame, a filled
//                        box, a line in one of four dashes through the box's middle, or a picture
//                        fitted into the box
//   TPanelCustomLegende  the rectangle the panel and the sample boxes are made of
//
// Heights come from the font: a row is as high as its font size + 6, or as its caption's line
// height + 6 when that is more (MinHeight), or as ItemHeight asks when that is more still. Rows
// stack from the top of the scroll box in the order they were added.
//
// The map never fills the legend: the host adds, changes and removes rows and reacts to their
// clicks. A click on the sample box, the line, the picture or the caption raises OnItemClick; a
// click on the check box changes it, then raises OnItemCheckBoxChange (ItemChecked is the new
// state); a click on the row's empty background raises nothing.
//
// In the VCL build the panel has no shadow and rows take font size 11; a row's height is its
// MinHeight alone after a font or caption change (Add then applies ItemHeight), the spacer is at
// least 7 wide, the sample box's frame 2 thick; FontColor colours only title and footer; getTitle
// and getFooter come without surrounding blanks; isGraphic is true as soon as a picture is
// assigned; the hand cursor shows only while OnItemClick is assigned.
//
// Life: the tool owns the panel; the panel owns its parts and rows (through its scroll box); a
// row's ItemObject is the host's and never freed here. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "control/ulwMapComponents.h"
#include "core/ulwMapUtil_observer.h"
#include "platform/lwBitmap.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "platform/ui/lwUI.h"
#include "platform/ui/lwUI_widgets.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TOrvaneControl;

// The sample of a row: a frame in the item colour (no fill), a box filled and framed in it, or a
// horizontal line in it, solid, dotted, dashed or dash-dotted.
enum TVisualStyle : uint8_t { vsFrame, vsFillRect, vsSolidLine, vsDotLine, vsDashLine, vsDashDotLine };
// Where the sample goes: before the caption, or after it.
enum TVisualAlignment : uint8_t { valLeft, valRight };

// A rectangle with a fill colour (Color) and a frame colour (BorderColor).
class TPanelCustomLegende : public ui::TRoundRect {
public:
  explicit TPanelCustomLegende(ui::TComponent* AOwner);
  TAlphaColor getColor() const { return Fill(); }
  void setColor(TAlphaColor AColor) { setFill(AColor); }
  TAlphaColor getBorderColor() const { return Stroke(); }
  void setBorderColor(TAlphaColor AColor) { setStroke(AColor); }
#if LW_VCL
  // The VCL build's box paints itself by its style: vsFrame and vsFillRect fill it with its
  // colour (its parent's when it has none, alpha 0) and frame it in the border colour while the
  // weight is above 0; the line styles fill and frame it in the parent's colour and draw Weight
  // one-pixel lines of its colour across it, from (height - weight) / 2 down, in their dash.
  TVisualStyle Style() const noexcept { return FStyle; }
  void setStyle(TVisualStyle Value);
  int32_t Weight() const noexcept { return FWeight; }
  void setWeight(int32_t Value);
  // The window system never erases the box's background (it paints all of it).
  int32_t WMEraseBkgnd() const noexcept { return 0; }

protected:
  void Paint(cairo_t* cr) override;

private:
  TVisualStyle FStyle = vsFillRect;
  int32_t FWeight = 1;
#endif
};

class TItemLegend : public ui::TRoundRect, public TObject {
public:
  // A row on AOwner (the panel's scroll box content), style vsFrame, padding 3.
  explicit TItemLegend(ui::TComponent* AOwner);
  ~TItemLegend() override;

  TAlphaColor ItemColor() const { return FColor->getColor(); }
  // Hides and clears the picture; the line, the box's fill and frame take AColor, then the frame
  // takes its darker shade (32 less in each of red, green and blue). The style is not re-applied.
  void setColor(TAlphaColor AColor);
  TAlphaColor ItemBorderColor() const { return FColor->getBorderColor(); }
  void setBorderColor(TAlphaColor AColor);
  const std::string& ItemCaption() const { return FCaption->Text(); }
  // Sets the text, then the height as setFontSize does.
  void setCaption(const std::string& text);
  bool ItemChecked() const { return FCheckBox->IsChecked(); }
  void setItemChecked(bool Value);
  bool ItemCheckBox() const { return FCheckBox->Visible(); }
  // Shows or hides the check box (at the row's left edge).
  void setItemCheckBox(bool Value);
  // The sample picture (empty when none is shown).
  const TBitmap& ItemGraphic() const { return FImage->Bitmap(); }
  // With a picture: the picture, the row's height (picture + 6), the box at least as wide as the
  // picture; the line hidden and the box transparent. With nil: the style applied again.
  void setGraphic(const TBitmap* AGraphic);
  TVisualStyle ItemVisualStyle() const { return FVisualStyle; }
  void setVisualStyle(TVisualStyle AStyle);
  int32_t ItemVisualWidth() const;
  void setVisualWidth(int32_t Value);
  int32_t ItemVisualWeight() const;
  // The line's thickness; the line is centred again.
  void setVisualWeight(int32_t Value);
  TVisualAlignment ItemVisualAlignment() const { return FVisualAlignment; }
  void setVisualAlignment(TVisualAlignment A);
  ui::TTextAlign ItemAlignment() const { return FItemAlignment; }
  void setItemAlignment(ui::TTextAlign Value);
  int32_t ItemFontSize() const;
  // Font size := N, then height := max(N + 6, MinHeight) (and ItemHeight's own minimum).
  void setFontSize(int32_t N);
  const std::string& ItemFontName() const { return FCaption->Font().Family; }
  // The family, then setFontSize with the current size.
  void setFontName(const std::string& name);
  TAlphaColor ItemFontColor() const { return FCaption->FontColor(); }
  void setFontColor(TAlphaColor Value);
  int32_t ItemHeight() const;
  // Height := max(N, MinHeight).
  void setItemHeight(int32_t N);
  TObject* ItemObject() const noexcept { return FTagObject; }
  void setItemObject(TObject* Value) noexcept { FTagObject = Value; }

  // The caption's line height in its font plus the top and bottom padding, rounded.
  int32_t MinHeight() const;
  // Whether the row shows a picture (present and at least one pixel wide).
  bool isGraphic() const;

  // The relays the panel sets: a click on the sample or caption, a change of the check box.
  TNotifyEvent FOnItemCheckBoxChange, FOnItemClick;
  void doclick(ui::TControl* Sender);
  void doCheckBox(ui::TControl* Sender);

#if LW_VCL
  // The cursor of the sample box, the picture and the caption; read from the sample box.
  void setItemCursor(ui::TCursor Cursor);
  ui::TCursor getItemCursor() const;
  // The sample box's style.
  TVisualStyle getVisualStyle() const;
#endif

  // The parts, for probes and hosts that restyle them.
  ui::TCheckBox* CheckBox() const noexcept { return FCheckBox; }
  TPanelCustomLegende* SampleBox() const noexcept { return FColor; }
  ui::TLine* Line() const noexcept { return FLine; }
  ui::TImage* Image() const noexcept { return FImage; }
  ui::TLabel* Caption() const noexcept { return FCaption; }
  ui::TRoundRect* CaptionArea() const noexcept { return FPCaption; }
  ui::TRoundRect* Spacer() const noexcept { return FSepa; }

protected:
  // Parts placed again; the stack of rows follows the new height.
  void Resize() override;

private:
  void arrange();
  void centreLine();
  void clearPicture();

  // Made by the constructor (nil before: a resize then places nothing).
  ui::TCheckBox* FCheckBox = nullptr;
  TPanelCustomLegende* FColor = nullptr;
  ui::TRoundRect* FSepa = nullptr;
  ui::TRoundRect* FPCaption = nullptr;
  ui::TLabel* FCaption = nullptr;
  ui::TLine* FLine = nullptr;
  ui::TImage* FImage = nullptr;
  TObject* FTagObject = nullptr;
  TAlphaColor FRememberedColor = 0;  // the last setColor (the VCL build applies it again)
  bool FGraphicAssigned = false;
  TVisualStyle FVisualStyle = vsFrame;
  TVisualAlignment FVisualAlignment = valLeft;
  ui::TTextAlign FItemAlignment = ui::TTextAlign::Leading;
};

class TPanelLegend : public TPanelCustomLegende {
public:
  // 150 x 150 on AOwner's display (when a control), padding 3, shadow, title, scroll box and
  // footer; VisualWidth 16, ItemFontSize 14, ItemHeight 24, VisualWeight 2.
  explicit TPanelLegend(ui::TComponent* AOwner);
  ~TPanelLegend() override;

  int32_t Count() const { return getCount(); }
  int32_t getCount() const { return static_cast<int32_t>(FList.size()); }
  TItemLegend* Items(int32_t index) const { return getItem(index); }
  // Nil outside 0 .. Count - 1.
  TItemLegend* getItem(int32_t index) const;

  TItemLegend* Add(const std::string& ACaption, TAlphaColor AColor, TVisualStyle AStyle, TObject* AObject = nullptr);
  TItemLegend* Add(const std::string& ACaption, const TBitmap* AGraphic, TObject* AObject = nullptr);
  // Frees the row at index; nothing outside 0 .. Count - 1.
  void Delete(int32_t index);

  // The title, shown while not empty, above the rows; the footer likewise below them.
  std::string Title() const { return getTitle(); }
  std::string getTitle() const;
  void setTitle(const std::string& text);
  std::string Footer() const { return getFooter(); }
  std::string getFooter() const;
  void setFooter(const std::string& text);
  ui::TTextAlign TitleAlignment() const { return FTitle->HorzAlign(); }
  void setTitleAlignment(ui::TTextAlign Value);
  ui::TTextAlign FooterAlignment() const { return FFooter->HorzAlign(); }
  void setFooterAlignment(ui::TTextAlign Value);
  int32_t TitleFontSize() const;
  void setTitleFontSize(int32_t Value);
  int32_t FooterFontSize() const;
  void setFooterFontSize(int32_t Value);
  // Title, footer and every row.
  const std::string& FontName() const { return FTitle->Font().Family; }
  void setFontName(const std::string& Value);
  TAlphaColor FontColor() const { return FTitle->FontColor(); }
  void setFontColor(TAlphaColor Value);
  // Each applied to every row at once, in list order.
  int32_t ItemFontSize() const noexcept { return FFontSize; }
  void setItemFontSize(int32_t Value);
  int32_t ItemHeight() const noexcept { return FItemHeight; }
  void setItemHeight(int32_t Value);
  ui::TTextAlign ItemAlignment() const noexcept { return FItemAlignment; }
  void setItemAlignment(ui::TTextAlign Value);
  bool ItemCheckBox() const noexcept { return FItemCheckBox; }
  void setItemCheckBox(bool Value);
  TVisualAlignment VisualAlignment() const noexcept { return FVisualAlignment; }
  void setVisualAlignment(TVisualAlignment Value);
  int32_t VisualWidth() const noexcept { return FVisualWidth; }
  void setVisualWidth(int32_t Value);
  int32_t VisualWeight() const noexcept { return FVisualWeight; }
  void setVisualWeight(int32_t Value);
  ui::TShadowEffect* ShadowEffect() const noexcept { return TRoundRect::ShadowEffect(); }

  TNotifyEvent OnItemClick;
  TNotifyEvent OnItemCheckBoxChange;
#if LW_VCL
  // Stores the handler; every row then shows the hand cursor, or the default one without it.
  void setOnItemClick(TNotifyEvent Handler);
  // The corner radius, at most 10 (a larger value does nothing once it is 10); the frame goes
  // (weight 0) and the panel's outline is rounded with that radius.
  void setXYRadius(float Value);
  float XYRadius() const noexcept { return FPanelRadius; }
#endif
  // The rows' relays: raise the events above with the row as Sender.
  void doClick(TObject* Sender);
  void doCheckBoxChange(TObject* Sender);

  ui::TScrollBox* ScrollBox() const noexcept { return FScrollBox; }
  ui::TLabel* TitleLabel() const noexcept { return FTitle; }
  ui::TLabel* FooterLabel() const noexcept { return FFooter; }

protected:
  void Resize() override;

private:
  void arrange();
  void forEachRow(const std::function<void(TItemLegend&)>& Apply);
  // Stores a panel-wide row setting and hands it to every row.
  template <class V>
  void setForRows(V& Field, V Value, void (TItemLegend::*Setter)(V)) {
    Field = Value;
    forEachRow([&](TItemLegend& r) { (r.*Setter)(Value); });
  }
  TItemLegend* newRow();
  void stackLast(TItemLegend& Row);
  void applyCursor(TItemLegend& Row) const;
  // The title's or footer's text; setting it shows the label only with a text.
  static std::string labelText(const ui::TLabel& Label);
  void setLabelText(ui::TLabel& Label, const std::string& text);

  // Made by the constructor (nil before: a resize then places nothing).
  ui::TScrollBox* FScrollBox = nullptr;
  ui::TLabel* FFooter = nullptr;
  ui::TLabel* FTitle = nullptr;
  std::vector<TItemLegend*> FList;  // display order; the rows belong to the scroll box
  int32_t FItemHeight = 24, FVisualWeight = 2, FVisualWidth = 16, FFontSize = 14;
  ui::TTextAlign FItemAlignment = ui::TTextAlign::Leading;
  TVisualAlignment FVisualAlignment = valLeft;
  bool FItemCheckBox = false;
#if LW_VCL
  float FPanelRadius = 0;
#endif
};

class TLegendComponent : public TLWCustomTool {
public:
  explicit TLegendComponent(TOrvaneControl* Map);
  // The entry goes first, then the panel.
  ~TLegendComponent() override;

  TPanelLegend* Legend() const noexcept { return FLegend; }
  float XYRadius() const noexcept { return FXYRadius; }
  // Up to 10 is stored; more stores 10, and does nothing when the radius is already 10.
  void setXYRadius(float Value);

private:
  TPanelLegend* FLegend;
  float FXYRadius = 0;
};

}  // namespace orvane
ORVANE_PUBLIC_END
