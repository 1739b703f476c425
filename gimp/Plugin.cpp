// The GIMP 2.10 plug-in: registers plug-in-velmora-find-edges in GIMP's
// procedural database under Filters > Edge-Detect, and runs it on a layer,
// non-interactively with the values given, with the last values used, or
// through its dialog.
#include "DrawablePixels.h"
#include "EdgesDialog.h"
#include "EdgesSettings.h"
#include "Error.h"
#include "Processors.h"

#include <exception>
#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>
#include <string>

namespace {

// Besides naming the procedure for scripts, this is the key under which run() stores and finds the
// last used settings, so changing it breaks both.
constexpr char Procedure[] = "plug-in-velmora-find-edges";

// Nothing ties these numbers to EdgesSettings: when a range or the default changes, this text must
// be changed by hand.
constexpr char Help[] =
    "Finds the outline of the colour regions of the layer, as Velmora FIND EDGES does: every "
    "pixel that differs from one of its four neighbours, or from the last pixel kept, by more "
    "than the depth in its red, green or blue value keeps its colour; every other pixel turns "
    "white. The depth (0 to 255, 49 unless told) is that difference: 0 keeps every pixel that "
    "differs at all, a higher depth keeps only stronger boundaries, and 255 keeps none. The "
    "pixels are decided on their 8-bit values, transparent and half-transparent ones as laid "
    "over white. The background says what the white pixels become: 0 (white) makes them opaque "
    "white; 1 (transparent) makes them fully transparent, adding an alpha channel to the layer "
    "if it has none, so that the outline can lie on a layer above the painting. Kept pixels are "
    "opaque. The edges are always found on the whole layer; with a selection, only the selected "
    "part is changed.";

// GimpParamDef holds plain char pointers, hence the cast. The result still points at a literal and
// must not be written to.
char* text(const char* literal) {
    return const_cast<char*>(literal);
}

void query() {
    // run() reads its arguments by position in this order: 0 run mode, 1 image, 2 drawable, 3
    // depth, 4 background. An entry added or moved here needs the same change there, and in its
    // count of 5.
    static const GimpParamDef arguments[] = {
        {GIMP_PDB_INT32, text("run-mode"),
         text("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1), RUN-WITH-LAST-VALS "
              "(2) }")},
        {GIMP_PDB_IMAGE, text("image"), text("Input image")},
        {GIMP_PDB_DRAWABLE, text("drawable"), text("Input drawable (a layer)")},
        {GIMP_PDB_INT32, text("depth"),
         text("The difference in a channel that makes an edge (0 <= depth <= 255)")},
        {GIMP_PDB_INT32, text("background"),
         text("What the pixels that are no edge become { WHITE (0), TRANSPARENT (1) }")},
    };
    // The image types leave out indexed layers; the star takes each type with or without alpha. No
    // return values are declared, as the status run() gives comes with every procedure.
    gimp_install_procedure(Procedure, "Outline the colour regions in their own colours", Help,
                           "Velmora", "Velmora", "2027", "Velmora FIND EDGES...", "RGB*, GRAY*",
                           GIMP_PLUGIN, G_N_ELEMENTS(arguments), 0, arguments, nullptr);
    gimp_plugin_menu_register(Procedure, "<Image>/Filters/Edge-Detect");
}

void run(const gchar*, gint argumentCount, const GimpParam* arguments, gint* resultCount,
         GimpParam** results) {
    // libgimp reads the results after run() has returned, so they and the message text they point
    // to must be static.
    static GimpParam values[2];
    static std::string message;
    *resultCount = 1;
    *results = values;
    values[0].type = GIMP_PDB_STATUS;
    // Success stands unless fail() or a cancelled dialog replaces it.
    values[0].data.d_status = GIMP_PDB_SUCCESS;
    const auto fail = [&](GimpPDBStatusType status, const std::string& text) {
        message = text;
        values[0].data.d_status = status;
        values[1].type = GIMP_PDB_STRING;
        values[1].data.d_string = message.data();
        *resultCount = 2;
    };
    // The first three arguments are read in every run mode; depth and background are only asked
    // for in a non-interactive call.
    if (argumentCount < 3) {
        fail(GIMP_PDB_CALLING_ERROR, Error::argumentCount(argumentCount).utf8Message());
        return;
    }
    const auto runMode = GimpRunMode(arguments[0].data.d_int32);
    const gint32 image = arguments[1].data.d_image;
    const gint32 drawable = arguments[2].data.d_drawable;

    EdgesSettings settings;
    // The status an error is reported with: a calling error while the arguments are being checked,
    // an execution error once the work has begun.
    GimpPDBStatusType refused = GIMP_PDB_CALLING_ERROR;
    // libgimp's frames are below: nothing may leave but through fail.
    reportingErrors(
        [&] {
            if (runMode == GIMP_RUN_NONINTERACTIVE) {
                if (argumentCount != 5) throw Error::argumentCount(argumentCount);
                settings.depth = arguments[3].data.d_int32;
                settings.background = arguments[4].data.d_int32;
            } else {
                // With nothing stored yet, settings keeps its defaults. The bytes are copied as
                // they are, so EdgesSettings must stay a plain struct without pointers.
                gimp_get_data(Procedure, &settings);
            }
            checkSettings(settings);
            requireLayer(drawable);

            refused = GIMP_PDB_EXECUTION_ERROR;
            const bool interactive = runMode == GIMP_RUN_INTERACTIVE;
            gimp_progress_init("Velmora FIND EDGES");
            const edges::PassThreads threads{processorsAvailable()};
            std::unique_ptr<LayerEdges> edges = layerEdgesFor(drawable, threads.threads);
            // Without the dialog, the pass runs while the layer comes in.
            if (!interactive) edges->startDeciding(settings.depth, threads);
            // Without the dialog, reading fills the progress bar to 0.4, deciding ends at 0.5 and
            // writing takes the rest. With it, reading gets the whole bar, because the user's
            // choice comes in between.
            readLayer(drawable, *edges, 0.0, interactive ? 1.0 : 0.4);
            if (interactive) {
                gimp_ui_init("velmora-find-edges-gimp", TRUE);
                // Cancelling leaves before writeLayer() and gimp_set_data(), so the layer and the
                // remembered settings stay as they were.
                if (!runEdgesDialog(drawable, *edges, settings, threads)) {
                    values[0].data.d_status = GIMP_PDB_CANCEL;
                    return;
                }
            } else {
                edges->finishDeciding();
            }
            gimp_progress_update(0.5);
            writeLayer(image, drawable, *edges, Background(settings.background), 0.5, 1.0);
            gimp_progress_end();
            // A script calling non-interactively refreshes the displays itself when it is done.
            if (runMode != GIMP_RUN_NONINTERACTIVE) gimp_displays_flush();
            // Reached only after the layer is written, so values from a failed run are not
            // remembered. The other modes store nothing.
            if (interactive) gimp_set_data(Procedure, &settings, sizeof settings);
        },
        [&](const Error& error) { fail(refused, error.utf8Message()); });
}

} // namespace

// MAIN() refers to this variable by name, so it stands outside the unnamed namespace. The two null
// entries are the optional init and quit hooks.
const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, query, run};

MAIN()
