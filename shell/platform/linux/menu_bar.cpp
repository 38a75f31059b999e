#include "shell/platform/linux/menu_bar.hpp"

#include <memory>
#include <string>

namespace wrendle::shell::linux_ {

namespace {

enum class Accel { None, Bound, Shown };

struct ItemSpec {
  const char* id; // nullptr: separator
  const char* label;
  guint key = 0;
  GdkModifierType mods = GdkModifierType(0);
  Accel accel = Accel::None;
};

struct MenuSpec {
  const char* label;
  std::initializer_list<ItemSpec> items;
};

using OnItem = std::function<void(std::string_view)>;

struct ItemData {
  std::shared_ptr<OnItem> onItem; // shared by every item of the bar, which owns it
  std::string id;
};

void activated(GtkMenuItem*, gpointer data) {
  auto* d = static_cast<ItemData*>(data);
  (*d->onItem)(d->id);
}

void freeItemData(gpointer data, GClosure*) {
  delete static_cast<ItemData*>(data);
}

constexpr auto kCtrl = GDK_CONTROL_MASK;
constexpr auto kCtrlShift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);

} // namespace

GtkWidget* buildMenuBar(GtkAccelGroup* accels, std::function<void(std::string_view id)> onItem) {
  const MenuSpec menus[] = {
      {"_Wrendle",
       {{"about", "_About Wrendle"},
        {nullptr, nullptr},
        {"hide", "_Hide"},
        {nullptr, nullptr},
        {"quit", "_Quit", GDK_KEY_q, kCtrl, Accel::Bound}}},
      {"_File",
       {{"new-document", "_New Document", GDK_KEY_n, kCtrl, Accel::Bound},
        {nullptr, nullptr},
        {"close-window", "_Close Window", GDK_KEY_w, kCtrl, Accel::Bound}}},
      {"_Edit",
       {{"undo", "_Undo", GDK_KEY_z, kCtrl, Accel::Shown},
        {"redo", "_Redo", GDK_KEY_z, kCtrlShift, Accel::Shown},
        {nullptr, nullptr},
        {"cut", "Cu_t", GDK_KEY_x, kCtrl, Accel::Shown},
        {"copy", "_Copy", GDK_KEY_c, kCtrl, Accel::Shown},
        {"paste", "_Paste", GDK_KEY_v, kCtrl, Accel::Shown},
        {"select-all", "Select _All", GDK_KEY_a, kCtrl, Accel::Shown},
        {nullptr, nullptr},
        {"find", "_Find…", GDK_KEY_f, kCtrl, Accel::Shown}}},
      {"_View",
       {{"writing-preferences", "_Writing Preferences…", GDK_KEY_comma, kCtrl, Accel::Bound},
        {nullptr, nullptr},
        {"reload", "_Reload", GDK_KEY_r, kCtrl, Accel::Bound}}},
      {"Wi_ndow",
       {{"minimize", "_Minimize"},
        {"maximize", "Ma_ximize"},
        {nullptr, nullptr},
        {"fullscreen", "_Full Screen", GDK_KEY_F11, GdkModifierType(0), Accel::Bound}}},
  };

  auto shared = std::make_shared<OnItem>(std::move(onItem));
  GtkWidget* bar = gtk_menu_bar_new();
  if (bar == nullptr) {
    return nullptr;
  }
  for (const auto& menu : menus) {
    GtkWidget* top = gtk_menu_item_new_with_mnemonic(menu.label);
    GtkWidget* sub = gtk_menu_new();
    if (top == nullptr || sub == nullptr) {
      return nullptr;
    }
    gtk_menu_set_accel_group(GTK_MENU(sub), accels);
    for (const auto& spec : menu.items) {
      GtkWidget* item = spec.id == nullptr ? gtk_separator_menu_item_new()
                                           : gtk_menu_item_new_with_mnemonic(spec.label);
      if (item == nullptr) {
        return nullptr;
      }
      if (spec.id != nullptr) {
        g_signal_connect_data(item, "activate", G_CALLBACK(activated),
                              new ItemData{shared, spec.id}, freeItemData, GConnectFlags(0));
        if (spec.accel == Accel::Bound) {
          gtk_widget_add_accelerator(item, "activate", accels, spec.key, spec.mods,
                                     GTK_ACCEL_VISIBLE);
        } else if (spec.accel == Accel::Shown) {
          GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
          if (GTK_IS_ACCEL_LABEL(label)) {
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), spec.key, spec.mods);
          }
        }
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(sub), item);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), sub);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  return bar;
}

} // namespace wrendle::shell::linux_
