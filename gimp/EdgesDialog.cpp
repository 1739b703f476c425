#include "EdgesDialog.h"

#include "Error.h"

#include <exception>
#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr char HelpId[] = "plug-in-velmora-find-edges";
constexpr int ResponseReset = 1;
// How long the slider rests before the pass is decided for its depth: the
// pass runs once for where the slider stops, not for every step on the way.
constexpr guint DebounceMilliseconds = 60;

// The pass runs on a thread of its own, so that the dialog never waits for
// it; its result is drawn once it is whole. While it runs, the preview
// keeps what it showed.
struct DialogState {
    gint32 drawable = 0;
    LayerEdges* edges = nullptr;
    EdgesSettings* settings = nullptr;
    edges::PassThreads threads;
    GtkWidget* preview = nullptr;
    std::thread worker;
    bool deciding = false;
    int decidingDepth = -1;
    int decidedDepth = -1;
    std::exception_ptr failure;
    guint debounce = 0;
};

void startDeciding(DialogState& state);

gboolean decided(gpointer data) {
    auto& state = *static_cast<DialogState*>(data);
    state.worker.join();
    state.deciding = false;
    if (state.failure) {
        state.decidedDepth = -1;
        std::exception_ptr failure = std::exchange(state.failure, nullptr);
        try {
            std::rethrow_exception(failure);
        } catch (const Error& error) {
            g_message("%s", error.utf8Message().c_str());
        } catch (const std::bad_alloc&) {
            g_message("%s", Error::outOfMemory().utf8Message().c_str());
        }
        return G_SOURCE_REMOVE;
    }
    state.decidedDepth = state.decidingDepth;
    if (state.decidedDepth != state.settings->depth)
        startDeciding(state);
    else
        gimp_preview_invalidate(GIMP_PREVIEW(state.preview));
    return G_SOURCE_REMOVE;
}

void startDeciding(DialogState& state) {
    if (state.deciding || state.decidedDepth == state.settings->depth) return;
    state.deciding = true;
    state.decidingDepth = state.settings->depth;
    state.worker = std::thread([&state] {
        try {
            state.edges->decide(state.decidingDepth, state.threads);
        } catch (...) {
            state.failure = std::current_exception();
        }
        g_idle_add(decided, &state);
    });
}

gboolean debounced(gpointer data) {
    auto& state = *static_cast<DialogState*>(data);
    state.debounce = 0;
    startDeciding(state);
    return G_SOURCE_REMOVE;
}

void depthChanged(GtkAdjustment* adjustment, gpointer data) {
    auto& state = *static_cast<DialogState*>(data);
    state.settings->depth = gint32(gtk_adjustment_get_value(adjustment) + 0.5);
    if (state.debounce) g_source_remove(state.debounce);
    state.debounce = g_timeout_add(DebounceMilliseconds, debounced, &state);
}

// Where the result is drawn past the drawable preview's own handling of the
// selection (the layer gains its alpha only when the result is applied), the
// selection is laid over it here: outside it the layer keeps its pixels, as
// merging the result will leave them.
void keepOutsideSelection(const DialogState& state, int x, int y, int width, int height,
                          const LayerLayout& into, std::vector<guchar>& pixels) {
    const gint32 image = gimp_item_get_image(state.drawable);
    if (gimp_selection_is_empty(image)) return;
    gint offsetX = 0, offsetY = 0;
    gimp_drawable_offsets(state.drawable, &offsetX, &offsetY);
    std::vector<guchar> selected(std::size_t(width) * std::size_t(height));
    GeglBuffer* mask = gimp_drawable_get_buffer(gimp_image_get_selection(image));
    const GeglRectangle area{x + offsetX, y + offsetY, width, height};
    gegl_buffer_get(mask, &area, 1.0, babl_format("Y u8"), selected.data(), width, GEGL_ABYSS_NONE);
    g_object_unref(mask);
    const std::size_t step = into.bytesPerPixel();
    const LayerLayout& layer = state.edges->layout();
    for (int i = 0; i < height; ++i) {
        const guchar* source =
            state.edges->sourceRow(y + i) + std::size_t(x) * layer.bytesPerPixel();
        guchar* out = pixels.data() + std::size_t(i) * std::size_t(width) * step;
        for (int j = 0; j < width; ++j, out += step, source += layer.bytesPerPixel()) {
            const unsigned m = selected[std::size_t(i) * std::size_t(width) + std::size_t(j)];
            for (int c = 0; c < into.colours; ++c)
                out[c] = guchar((out[c] * m + source[c] * (255 - m) + 127) / 255);
            out[into.colours] = guchar((out[into.colours] * m + 255 * (255 - m) + 127) / 255);
        }
    }
}

void drawPreview(GimpPreview* preview, gpointer data) {
    auto& state = *static_cast<DialogState*>(data);
    if (state.deciding || state.decidedDepth != state.settings->depth) return;
    gint x = 0, y = 0, width = 0, height = 0;
    gimp_preview_get_position(preview, &x, &y);
    gimp_preview_get_size(preview, &width, &height);
    const LayerResult& result = state.edges->result();
    width = std::min(width, result.width() - x);
    height = std::min(height, result.height() - y);
    if (width <= 0 || height <= 0) return;

    const auto background = Background(state.settings->background);
    LayerLayout into = state.edges->layout();
    // The layer gains its alpha channel only when the result is applied;
    // until then the preview shows the transparency on its own.
    const bool addsAlpha = !into.alpha && background == Background::Transparent;
    into.alpha = into.alpha || addsAlpha;
    const std::size_t rowBytes = std::size_t(width) * into.bytesPerPixel();
    std::vector<guchar> pixels(rowBytes * std::size_t(height));
    for (int i = 0; i < height; ++i)
        result.writeRow(y + i, x, width, into, background,
                        pixels.data() + std::size_t(i) * rowBytes);
    if (!addsAlpha) {
        gimp_preview_draw_buffer(preview, pixels.data(), gint(rowBytes));
        return;
    }
    keepOutsideSelection(state, x, y, width, height, into, pixels);
    gimp_preview_area_draw(GIMP_PREVIEW_AREA(gimp_preview_get_area(preview)), 0, 0, width, height,
                           into.colours == 3 ? GIMP_RGBA_IMAGE : GIMP_GRAYA_IMAGE, pixels.data(),
                           gint(rowBytes));
}

void backgroundChanged(GtkWidget* button, gpointer data) {
    auto& state = *static_cast<DialogState*>(data);
    gimp_radio_button_update(button, &state.settings->background);
    gimp_preview_invalidate(GIMP_PREVIEW(state.preview));
}

} // namespace

bool runEdgesDialog(gint32 drawable, LayerEdges& edges, EdgesSettings& settings,
                    edges::PassThreads threads) {
    DialogState state;
    state.drawable = drawable;
    state.edges = &edges;
    state.settings = &settings;
    state.threads = threads;

    GtkWidget* dialog =
        gimp_dialog_new("Velmora FIND EDGES", "velmora-find-edges", nullptr, GtkDialogFlags(0),
                        gimp_standard_help_func, HelpId, "_Reset", ResponseReset, "_Cancel",
                        GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_alternative_button_order(GTK_DIALOG(dialog), ResponseReset, GTK_RESPONSE_OK,
                                            GTK_RESPONSE_CANCEL, -1);
    gimp_window_set_transient(GTK_WINDOW(dialog));

    GtkWidget* box = gtk_vbox_new(FALSE, 12);
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), box, TRUE, TRUE,
                       0);

    state.preview = gimp_drawable_preview_new_from_drawable_id(drawable);
    gtk_box_pack_start(GTK_BOX(box), state.preview, TRUE, TRUE, 0);
    g_signal_connect(state.preview, "invalidated", G_CALLBACK(drawPreview), &state);

    GtkWidget* table = gtk_table_new(1, 3, FALSE);
    gtk_table_set_col_spacings(GTK_TABLE(table), 6);
    gtk_box_pack_start(GTK_BOX(box), table, FALSE, FALSE, 0);
    GtkObject* depth = gimp_scale_entry_new(
        GTK_TABLE(table), 0, 0, "_Depth:", 200, 4, settings.depth, 0, 255, 1, 10, 0, TRUE, 0, 0,
        "A pixel is kept where it differs from a neighbour by more than this in a channel",
        nullptr);
    g_signal_connect(depth, "value-changed", G_CALLBACK(depthChanged), &state);

    GtkWidget* white = nullptr;
    GtkWidget* transparent = nullptr;
    GtkWidget* background = gimp_int_radio_group_new(
        TRUE, "Background", G_CALLBACK(backgroundChanged), &state, settings.background, "_White",
        gint(Background::White), &white, "_Transparent", gint(Background::Transparent),
        &transparent, nullptr);
    gtk_box_pack_start(GTK_BOX(box), background, FALSE, FALSE, 0);

    gtk_widget_show_all(dialog);
    startDeciding(state);

    bool accepted = false;
    for (;;) {
        const gint response = gimp_dialog_run(GIMP_DIALOG(dialog));
        if (response == ResponseReset) {
            gtk_adjustment_set_value(GTK_ADJUSTMENT(depth), edges::DefaultDepth);
            gimp_int_radio_group_set_active(GTK_RADIO_BUTTON(white), gint(Background::White));
            continue;
        }
        accepted = response == GTK_RESPONSE_OK;
        break;
    }
    if (state.debounce) g_source_remove(state.debounce);
    if (state.worker.joinable()) state.worker.join();
    // The idle call the worker queued would find the state gone.
    while (g_source_remove_by_user_data(&state)) {
    }
    gtk_widget_destroy(dialog);
    const int whole = !state.deciding ? state.decidedDepth
                      : state.failure ? -1
                                      : state.decidingDepth;
    if (accepted && whole != settings.depth) edges.decide(settings.depth, threads);
    return accepted;
}
