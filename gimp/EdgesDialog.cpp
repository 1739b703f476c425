#include "EdgesDialog.h"

#include "Error.h"

#include <algorithm>
#include <cmath>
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
        const std::exception_ptr failure = std::exchange(state.failure, nullptr);
        reportingErrors([&] { std::rethrow_exception(failure); },
                        [](const Error& error) { g_message("%s", error.utf8Message().c_str()); });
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

// The layer's columns and rows under each of the preview's pixels, as the
// zoom preview samples the layer for its view: the area in view (from the
// preview's first pixel, the mask's extent divided by the zoom) scaled by
// the one factor that fits it into the preview. Zoomed in, each preview
// pixel is the layer pixel under its centre; zoomed out, it is the mean of
// all the layer pixels it covers.
struct SpansInView {
    std::vector<LayerResult::Span> columns;
    std::vector<LayerResult::Span> rows;
};

std::vector<LayerResult::Span> spansAlong(int count, int first, double scale, int size) {
    std::vector<LayerResult::Span> spans(std::size_t(std::max(count, 0)));
    const double start = std::floor(first * scale + 0.5);
    for (int i = 0; i < count; ++i) {
        int begin = 0, end = 0;
        if (scale >= 1) {
            begin = int(std::floor((start + i + 0.5) / scale));
            end = begin + 1;
        } else {
            begin = int(std::floor((start + i) / scale));
            end = int(std::floor((start + i + 1) / scale));
        }
        begin = std::clamp(begin, 0, size - 1);
        spans[std::size_t(i)] = {begin, std::clamp(end, begin + 1, size)};
    }
    return spans;
}

SpansInView spansInView(GimpPreview* preview, gint32 drawable, int width, int height,
                        const LayerResult& result) {
    gint x = 0, y = 0, extentX = 0, extentY = 0, extentWidth = 0, extentHeight = 0;
    gimp_preview_untransform(preview, 0, 0, &x, &y);
    gimp_drawable_mask_intersect(drawable, &extentX, &extentY, &extentWidth, &extentHeight);
    const double zoom = gimp_zoom_preview_get_factor(GIMP_ZOOM_PREVIEW(preview));
    const int areaWidth = std::max(1, int(extentWidth / zoom));
    const int areaHeight = std::max(1, int(extentHeight / zoom));
    const double scale = std::min(double(width) / areaWidth, double(height) / areaHeight);
    return {spansAlong(width, x, scale, result.width()),
            spansAlong(height, y, scale, result.height())};
}

// Where the result is drawn past the preview's own handling of the
// selection (the layer gains its alpha only when the result is applied), the
// selection is laid over it here: outside it the layer keeps its pixels, as
// merging the result will leave them. Both come as the preview scales the
// layer for its zoom.
void keepOutsideSelection(const DialogState& state, GimpPreview* preview,
                          const std::vector<LayerResult::Span>& columns,
                          const std::vector<LayerResult::Span>& rows, const LayerLayout& into,
                          std::vector<guchar>& pixels) {
    const gint32 image = gimp_item_get_image(state.drawable);
    if (gimp_selection_is_empty(image)) return;
    const gint width = gint(columns.size()), height = gint(rows.size());
    gint offsetX = 0, offsetY = 0;
    gimp_drawable_offsets(state.drawable, &offsetX, &offsetY);
    gint maskWidth = width, maskHeight = height, maskBpp = 0;
    guchar* mask = gimp_drawable_get_sub_thumbnail_data(
        gimp_image_get_selection(image), columns.front().begin + offsetX,
        rows.front().begin + offsetY, columns.back().end - columns.front().begin,
        rows.back().end - rows.front().begin, &maskWidth, &maskHeight, &maskBpp);
    gint sourceWidth = 0, sourceHeight = 0, sourceBpp = 0;
    guchar* source = gimp_zoom_preview_get_source(GIMP_ZOOM_PREVIEW(preview), &sourceWidth,
                                                  &sourceHeight, &sourceBpp);
    const std::size_t step = into.bytesPerPixel();
    if (mask && source && maskWidth == width && maskHeight == height && maskBpp == 1 &&
        sourceWidth == width && sourceHeight == height && sourceBpp == into.colours) {
        for (std::size_t i = 0; i < std::size_t(width) * std::size_t(height); ++i) {
            const unsigned m = mask[i];
            guchar* out = pixels.data() + i * step;
            const guchar* kept = source + i * std::size_t(sourceBpp);
            for (int c = 0; c < into.colours; ++c)
                out[c] = guchar((out[c] * m + kept[c] * (255 - m) + 127) / 255);
            out[into.colours] = guchar((out[into.colours] * m + 255 * (255 - m) + 127) / 255);
        }
    }
    g_free(mask);
    g_free(source);
}

void drawPreview(GimpPreview* preview, gpointer data) {
    auto& state = *static_cast<DialogState*>(data);
    if (state.deciding || state.decidedDepth != state.settings->depth) return;
    gint width = 0, height = 0;
    gimp_preview_get_size(preview, &width, &height);
    const LayerResult& result = state.edges->result();
    if (width <= 0 || height <= 0 || result.width() <= 0 || result.height() <= 0) return;
    const auto [columns, rows] = spansInView(preview, state.drawable, width, height, result);

    const auto background = Background(state.settings->background);
    LayerLayout into = state.edges->layout();
    // The layer gains its alpha channel only when the result is applied;
    // until then the preview shows the transparency on its own.
    const bool addsAlpha = !into.alpha && background == Background::Transparent;
    into.alpha = into.alpha || addsAlpha;
    const std::size_t rowBytes = std::size_t(width) * into.bytesPerPixel();
    std::vector<guchar> pixels(rowBytes * std::size_t(height));
    result.writeView(columns, rows, into, background, pixels.data(), rowBytes,
                     state.threads.threads);
    if (!addsAlpha) {
        gimp_preview_draw_buffer(preview, pixels.data(), gint(rowBytes));
        return;
    }
    keepOutsideSelection(state, preview, columns, rows, into, pixels);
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

    state.preview = gimp_zoom_preview_new_from_drawable_id(drawable);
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
