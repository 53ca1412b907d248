// WinMessageBox as a GtkMessageDialog, built and shown by the main thread for any caller.
// The box belongs to the desktop, not to the viewer's window: it is modal for the calling
// thread only, which waits until the dialog's response finishes the call, while the main loop
// keeps serving the other windows, their menus included.
#include "os2/pm_internal.h"

#include <algorithm>
#include <gtk/gtk.h>
#include <iterator>

namespace {

struct Button {
    const char* label;
    ULONG result;
};

struct ButtonSet {
    Button buttons[3];
    ULONG count;
    ULONG closeResult; // what closing the box without a button gives
};

// Indexed by the button bits of the style, MB_OK to MB_ENTERCANCEL.
const ButtonSet ButtonSets[] = {
    {{{"_OK", MBID_OK}}, 1, MBID_OK},
    {{{"_OK", MBID_OK}, {"_Cancel", MBID_CANCEL}}, 2, MBID_CANCEL},
    {{{"_Retry", MBID_RETRY}, {"_Cancel", MBID_CANCEL}}, 2, MBID_CANCEL},
    {{{"_Abort", MBID_ABORT}, {"_Retry", MBID_RETRY}, {"_Ignore", MBID_IGNORE}}, 3, MBID_IGNORE},
    {{{"_Yes", MBID_YES}, {"_No", MBID_NO}}, 2, MBID_NO},
    {{{"_Yes", MBID_YES}, {"_No", MBID_NO}, {"_Cancel", MBID_CANCEL}}, 3, MBID_CANCEL},
    {{{"_Cancel", MBID_CANCEL}}, 1, MBID_CANCEL},
    {{{"_Enter", MBID_ENTER}}, 1, MBID_ENTER},
    {{{"_Enter", MBID_ENTER}, {"_Cancel", MBID_CANCEL}}, 2, MBID_CANCEL},
};

struct MessageBoxCall : MainThreadCall {
    PCSZ text;
    PCSZ caption;
    ULONG style;
    ULONG result;
};

struct BoxIcon {
    GtkMessageType type;
    const char* iconName; // in the icon theme; null for none
};

// GTK 3's message dialog draws no image of its own: the icon comes from the theme.
BoxIcon IconOf(ULONG style) {
    switch (style & 0x00F0) {
    case MB_QUERY:
        return {GTK_MESSAGE_QUESTION, "dialog-question"};
    case MB_WARNING:
        return {GTK_MESSAGE_WARNING, "dialog-warning"};
    case MB_INFORMATION:
        return {GTK_MESSAGE_INFO, "dialog-information"};
    case MB_ERROR:
        return {GTK_MESSAGE_ERROR, "dialog-error"};
    default:
        return {GTK_MESSAGE_OTHER, nullptr};
    }
}

// The icon at the head of the row that holds the texts, where GTK once put a dialog's image.
void AddIcon(GtkWidget* dialog, const char* iconName) {
    if (iconName == nullptr) {
        return;
    }
    GtkWidget* texts = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    GtkWidget* row = gtk_widget_get_parent(texts);
    GtkWidget* icon = gtk_image_new_from_icon_name(iconName, GTK_ICON_SIZE_DIALOG);
    gtk_widget_set_valign(icon, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(row), icon, 0);
    gtk_widget_show(icon);
}

// Room of the screen that the box's title, icon, buttons and margins take beside its text.
constexpr gint BoxFrameWidth = 160;
constexpr gint BoxFrameHeight = 200;
constexpr gint LeastTextRoom = 100;

// The box's text wraps at word ends, and inside a word longer than a line (a script's answer
// without a blank); a text higher than the screen has room for scrolls. So the box stays within
// the work area of the monitor that the pointer is on.
void FitTextToScreen(GtkWidget* dialog) {
    GtkWidget* texts = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    GList* children = gtk_container_get_children(GTK_CONTAINER(texts));
    GtkWidget* label = children != nullptr ? GTK_WIDGET(children->data) : nullptr;
    g_list_free(children);
    if (label == nullptr || !GTK_IS_LABEL(label)) {
        return;
    }
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    cairo_rectangle_int_t area{0, 0, 0, 0};
    PmPointerWorkArea(&area);
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    // The focus stays where the dialog puts it, on a button, so that Return and Escape work.
    gtk_widget_set_can_focus(scroller, FALSE);
    GtkScrolledWindow* scrolled = GTK_SCROLLED_WINDOW(scroller);
    gtk_scrolled_window_set_policy(scrolled, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_width(scrolled, TRUE);
    gtk_scrolled_window_set_propagate_natural_height(scrolled, TRUE);
    gtk_scrolled_window_set_max_content_width(scrolled,
                                              std::max(area.width - BoxFrameWidth, LeastTextRoom));
    gtk_scrolled_window_set_max_content_height(
        scrolled, std::max(area.height - BoxFrameHeight, LeastTextRoom));
    g_object_ref(label);
    gtk_container_remove(GTK_CONTAINER(texts), label);
    gtk_container_add(GTK_CONTAINER(scroller), label);
    g_object_unref(label);
    gtk_box_pack_start(GTK_BOX(texts), scroller, TRUE, TRUE, 0);
    gtk_box_reorder_child(GTK_BOX(texts), scroller, 0);
    gtk_widget_show(scroller);
}

const ButtonSet& ButtonsOf(ULONG style) {
    ULONG index = style & 0x000F;
    return ButtonSets[index < std::size(ButtonSets) ? index : MB_OK];
}

void OnResponse(GtkDialog* dialog, gint response, gpointer data) {
    auto* call = static_cast<MessageBoxCall*>(data);
    call->result = response > 0 ? static_cast<ULONG>(response) : ButtonsOf(call->style).closeResult;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    PmFinishCall(call);
}

void StartMessageBox(MainThreadCall* base) {
    auto* call = static_cast<MessageBoxCall*>(base);
    char* text = PmDisplayText(call->text != nullptr ? call->text : "");
    BoxIcon icon = IconOf(call->style);
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GtkDialogFlags{}, icon.type, GTK_BUTTONS_NONE, "%s", text);
    g_free(text);
    AddIcon(dialog, icon.iconName);
    FitTextToScreen(dialog);
    char* caption = PmDisplayText(call->caption != nullptr ? call->caption : "");
    gtk_window_set_title(GTK_WINDOW(dialog), caption);
    g_free(caption);
    const ButtonSet& set = ButtonsOf(call->style);
    for (ULONG index = 0; index < set.count; ++index) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), set.buttons[index].label,
                              static_cast<gint>(set.buttons[index].result));
    }
    g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), call);
    gtk_widget_show(dialog);
}

} // namespace

ULONG WinMessageBox(HWND, HWND, PCSZ text, PCSZ caption, USHORT, ULONG style) {
    MessageBoxCall call{};
    call.start = StartMessageBox;
    call.text = text;
    call.caption = caption;
    call.style = style;
    call.result = MBID_ERROR;
    PmCallOnMainThread(&call);
    return call.result;
}
