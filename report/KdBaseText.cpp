// Text output, tabs, macros and the memo entry points of the report canvas.
#include "KdBase.h"

void TBaseReport::Tab(int LeftWidth, int RightWidth, int TopWidth, int BottomWidth, int ShadeOverride) {
  (void)LeftWidth;
  (void)RightWidth;
  (void)TopWidth;
  (void)BottomWidth;
  (void)ShadeOverride;
  throw EAbstractError();
}

double TBaseReport::TextWidth(const String& Text) {
  (void)Text;
  throw EAbstractError();
}

void TBaseReport::PrintMemo(TBaseMemoBuf* MemoBuf, int Lines, bool PrintTabs) {
  (void)MemoBuf;
  (void)Lines;
  (void)PrintTabs;
  throw EAbstractError();
}

void TBaseReport::PrintTab(const String& Text) {
  (void)Text;
  throw EAbstractError();
}

String TBaseReport::PIVar(const String& VarName) {
  (void)VarName;
  return String();
}

void TBaseReport::SetPIVar(const String& VarName, const String& VarValue) {
  (void)VarName;
  (void)VarValue;
}

String TBaseReport::GetPIVar(const String& VarName) { return VarName; }

void TBaseReport::ResetTabs() {
  CurrentTab = nullptr;
  OnTab = false;
  BeforeTabs = true;
}

void TBaseReport::ClearTabs() {
  CurrentTabList.reset();
  ResetTabs();
}

bool TBaseReport::PushTabs() {
  if (!CurrentTabList) return false;
  TabsStack.push_back(std::make_unique<TTabList>(*CurrentTabList));
  return true;
}

bool TBaseReport::PopTabs() {
  if (TabsStack.empty()) return false;
  ResetTabs();
  CurrentTabList = std::move(TabsStack.back());
  TabsStack.pop_back();
  CurrentTab = CurrentTabList->Find(0);
  return true;
}
