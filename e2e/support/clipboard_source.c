/* Holds content on the clipboard, as an image editor or a file manager that
 * copied it would, until it is stopped or another program takes the
 * clipboard over. It creates <ready-file> once it owns the clipboard.
 *
 *   clipboard_source <ready-file> image <width> <height>
 *   clipboard_source <ready-file> uris <uri>...
 */
#include <gtk/gtk.h>
#include <stdlib.h>
#include <string.h>

static char **offered;

static void on_get(GtkClipboard *clipboard, GtkSelectionData *data, guint info, gpointer user) {
  (void)clipboard, (void)info, (void)user;
  gtk_selection_data_set_uris(data, offered);
}

static void on_clear(GtkClipboard *clipboard, gpointer user) {
  (void)clipboard, (void)user;
  gtk_main_quit();
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc < 3) return 2;
  GtkClipboard *clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (strcmp(argv[2], "image") == 0 && argc == 5) {
    GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, atoi(argv[3]), atoi(argv[4]));
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    gtk_clipboard_set_image(clipboard, pixbuf);
    g_object_unref(pixbuf);
  } else if (strcmp(argv[2], "uris") == 0) {
    offered = argv + 3;
    static const GtkTargetEntry targets[] = {{"text/uri-list", 0, 0}};
    if (!gtk_clipboard_set_with_data(clipboard, targets, 1, on_get, on_clear, NULL)) return 1;
  } else {
    return 2;
  }
  g_file_set_contents(argv[1], "", 0, NULL);
  gtk_main();
  return 0;
}
