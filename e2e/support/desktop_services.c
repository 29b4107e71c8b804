/* The desktop's notification service and file manager, as far as the host
 * uses them, on the session bus of a test run. Each call is written as one
 * JSON line to <record-file>; <ready-file> is created once both names are
 * owned. The file manager shows a window of its own, which a test can give
 * the focus to, as a person switching to another program would.
 *
 * A line "activate <id>" on file descriptor 3 clicks notification <id>: the
 * service sends ActionInvoked with the "default" action, then
 * NotificationClosed, as a real service does.
 *
 *   desktop_services <ready-file> <record-file>
 */
#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* GDBus checks incoming calls against this description and rejects unknown methods or wrong
   argument types itself. The handler can therefore unpack its arguments without checking them, as
   long as its format strings match these types. */
static const char notifications_xml[] =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
    "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
    "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    "</interface></node>";

/* The three methods share one signature, which lets on_file_manager_call unpack them all with a
   single format. */
static const char file_manager_xml[] =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "<method name='ShowItemProperties'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "</interface></node>";

/* main sets both paths and the bus before it calls serve, because the callbacks read them. All
   callbacks run on the main loop's thread, so this state needs no lock. */
static const char *record_path;
static const char *ready_path;
static GDBusConnection *bus;
/* Raised before use, so the first id is 1 and 0 stays free to mean "replaces nothing". */
static guint32 last_id;
static int owned;

static void append_json_string(GString *out, const char *text) {
  g_string_append_c(out, '"');
  for (const unsigned char *c = (const unsigned char *)text; *c; ++c) {
    if (*c == '"' || *c == '\\') g_string_append_printf(out, "\\%c", *c);
    else if (*c < 0x20) g_string_append_printf(out, "\\u%04x", *c);
    else g_string_append_c(out, (char)*c);
  }
  g_string_append_c(out, '"');
}

static void append_json_strings(GString *out, GVariantIter *items) {
  g_string_append_c(out, '[');
  const char *item = NULL;
  gboolean first = TRUE;
  /* "&s" lends a pointer into the variant, so the items are not freed here. The loop uses the
     iterator up, but the caller still has to free it. */
  while (g_variant_iter_next(items, "&s", &item)) {
    if (!first) g_string_append_c(out, ',');
    first = FALSE;
    append_json_string(out, item);
  }
  g_string_append_c(out, ']');
}

/* Takes ownership of line and frees it, so callers must not touch it afterwards. Opening and
   closing the file per call flushes the line at once, where a waiting test can read it. */
static void record(GString *line) {
  g_string_append_c(line, '\n');
  FILE *file = fopen(record_path, "a");
  if (file) {
    fputs(line->str, file);
    fclose(file);
  }
  g_string_free(line, TRUE);
}

/* Handles the whole notifications interface. The three simple methods answer and return early
   without a record; what remains after them is Notify. */
static void on_notifications_call(GDBusConnection *connection, const gchar *sender, const gchar *path,
                                  const gchar *interface, const gchar *method, GVariant *parameters,
                                  GDBusMethodInvocation *invocation, gpointer user) {
  (void)connection, (void)sender, (void)path, (void)interface, (void)user;
  if (strcmp(method, "GetCapabilities") == 0) {
    /* "actions" tells the client that it may attach actions, which the activate command relies on. */
    const char *capabilities[] = {"actions", "body", NULL};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    return;
  }
  if (strcmp(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "vantorel", "1", "1.2"));
    return;
  }
  if (strcmp(method, "CloseNotification") == 0) {
    g_dbus_method_invocation_return_value(invocation, NULL);
    return;
  }
  const char *app = NULL, *icon = NULL, *summary = NULL, *body = NULL;
  guint32 replaces = 0;
  gint32 timeout = 0;
  GVariantIter *actions = NULL;
  GVariant *hints = NULL;
  /* The "&s" strings point into parameters and need no freeing, while the actions iterator and the
     hints are owned here and released below. Icon, hints and timeout are unpacked but not
     recorded. */
  g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                &timeout);
  /* A replacement keeps its id and leaves the counter alone: with last_id at 3, replaces 2 gives
     2, and replaces 0 gives 4. */
  guint32 id = replaces != 0 ? replaces : ++last_id;
  GString *line = g_string_new("{\"method\":\"Notify\",\"id\":");
  g_string_append_printf(line, "%u,\"replaces_id\":%u,\"app_name\":", id, replaces);
  append_json_string(line, app);
  g_string_append(line, ",\"summary\":");
  append_json_string(line, summary);
  g_string_append(line, ",\"body\":");
  append_json_string(line, body);
  g_string_append(line, ",\"actions\":");
  /* Actions arrive as a flat list in which keys and labels alternate, and are recorded in that
     form. */
  append_json_strings(line, actions);
  g_string_append_c(line, '}');
  g_variant_iter_free(actions);
  g_variant_unref(hints);
  /* Recorded before the reply, so a caller that has its id can count on the line having been
     written already. */
  record(line);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
}

static void on_file_manager_call(GDBusConnection *connection, const gchar *sender, const gchar *path,
                                 const gchar *interface, const gchar *method, GVariant *parameters,
                                 GDBusMethodInvocation *invocation, gpointer user) {
  (void)connection, (void)sender, (void)path, (void)interface, (void)user;
  GVariantIter *uris = NULL;
  const char *startup = NULL;
  g_variant_get(parameters, "(as&s)", &uris, &startup);
  GString *line = g_string_new("{\"method\":");
  /* The method name tells the three calls apart in the record. The startup id is read only to
     unpack the arguments. */
  append_json_string(line, method);
  g_string_append(line, ",\"uris\":");
  append_json_strings(line, uris);
  g_string_append_c(line, '}');
  g_variant_iter_free(uris);
  record(line);
  g_dbus_method_invocation_return_value(invocation, NULL);
}

static void on_name_acquired(GDBusConnection *connection, const gchar *name, gpointer user) {
  (void)connection, (void)name, (void)user;
  /* Called once for each name acquired, so the count of 2 must match the number of serve calls in
     main. */
  if (++owned == 2) g_file_set_contents(ready_path, "", 0, NULL);
}

/* GDBus also calls this when a name cannot be obtained at all. Exiting stops a test from running
   against some other service that holds the name. */
static void on_name_lost(GDBusConnection *connection, const gchar *name, gpointer user) {
  (void)connection, (void)user;
  fprintf(stderr, "lost the name %s\n", name);
  exit(1);
}

static void serve(const char *xml, const char *name, const char *path, GDBusInterfaceMethodCallFunc handler) {
  GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(xml, NULL);
  const GDBusInterfaceVTable vtable = {handler, NULL, NULL, {0}};
  /* The object is registered before the name is requested, so a client that sees the name finds
     the object already in place. GDBus keeps its own reference to the interface and its own copy
     of the vtable, so both can go when serve returns. */
  if (!g_dbus_connection_register_object(bus, path, info->interfaces[0], &vtable, NULL, NULL, NULL)) exit(1);
  g_dbus_node_info_unref(info);
  g_bus_own_name_on_connection(bus, name, G_BUS_NAME_OWNER_FLAGS_REPLACE, on_name_acquired, on_name_lost, NULL,
                               NULL);
}

static void emit(const char *signal, GVariant *parameters) {
  /* The NULL destination broadcasts the signal to whoever subscribed. The call consumes the
     floating parameters. */
  g_dbus_connection_emit_signal(bus, NULL, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", signal,
                                parameters, NULL);
}

static gboolean on_command(GObject *stream, gpointer user) {
  (void)user;
  /* Kept between calls because a read can end in the middle of a line or bring several lines at
     once. */
  static GString *pending;
  if (!pending) pending = g_string_new(NULL);
  char chunk[256];
  gssize got = g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(stream), chunk, sizeof chunk, NULL,
                                                        NULL);
  /* End of file means the other side closed the pipe, so the source is removed; the services keep
     running. */
  if (got == 0) return G_SOURCE_REMOVE;
  if (got < 0) return G_SOURCE_CONTINUE;
  g_string_append_len(pending, chunk, got);
  char *end;
  while ((end = strchr(pending->str, '\n')) != NULL) {
    *end = '\0';
    guint id = 0;
    /* A line that does not match is dropped without a message. The id is not compared with those
       handed out. */
    if (sscanf(pending->str, "activate %u", &id) == 1) {
      emit("ActionInvoked", g_variant_new("(us)", id, "default"));
      emit("NotificationClosed", g_variant_new("(uu)", id, 2));
      /* Pushes both signals out now, before the next command is handled. */
      g_dbus_connection_flush_sync(bus, NULL, NULL);
    }
    /* Removes the line and its newline and keeps the rest: "activate 3\nacti" loses 11 characters
       and leaves "acti" for the next read. */
    g_string_erase(pending, 0, (end - pending->str) + 1);
  }
  return G_SOURCE_CONTINUE;
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  /* Checked after gtk_init, which removes the options it handles itself from argv. */
  if (argc != 3) return 2;
  ready_path = argv[1];
  record_path = argv[2];
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, NULL);
  if (!bus) return 1;
  serve(notifications_xml, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", on_notifications_call);
  serve(file_manager_xml, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", on_file_manager_call);

  GInputStream *commands = g_unix_input_stream_new(3, FALSE);
  GSource *source = g_pollable_input_stream_create_source(G_POLLABLE_INPUT_STREAM(commands), NULL);
  g_source_set_callback(source, G_SOURCE_FUNC(on_command), NULL, NULL);
  /* NULL attaches the source to the default context, the one gtk_main runs, so commands and bus
     calls take turns. */
  g_source_attach(source, NULL);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "vantorel file manager");
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 200);
  gtk_container_add(GTK_CONTAINER(window), gtk_label_new("files"));
  gtk_widget_show_all(window);
  /* Nothing here calls gtk_main_quit, so the process runs until it is stopped or on_name_lost
     exits. */
  gtk_main();
  return 0;
}
