/* GStreamer's playbin, without ToneBench or Qt: one file decoded 400 times
 * in one process, each time by a new playbin that is set to null and
 * unreferenced, the resident memory printed after 100 and after 400. With
 * playbin's own soft-volume flag, which QtMultimedia's QAudioDecoder keeps,
 * each playbin leaves a "volume" element and its two pads behind (the
 * decoder's memory grows by the same few KB a decoding); with
 * --no-soft-volume it stays flat.
 *
 *   bench_playbin_volume FILE [--no-soft-volume]
 *
 * The command line is read before GStreamer starts (which can take seconds
 * on a busy machine): -h and --help print the usage, anything else it does
 * not take is refused with it. GStreamer's own options (--gst-...) pass on
 * to GStreamer.
 */
#include <gst/gst.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static double residentMiB(void)
{
    FILE* status = fopen("/proc/self/status", "r");
    char line[256];
    double kb = -1;
    while (status && fgets(line, sizeof line, status))
        if (strncmp(line, "VmRSS:", 6) == 0)
            kb = atof(line + 6);
    if (status)
        fclose(status);
    return kb / 1024;
}

static const char usage[] = "usage: bench_playbin_volume FILE [--no-soft-volume]\n"
                            "  FILE              the file playbin decodes 400 times\n"
                            "  --no-soft-volume  without playbin's soft-volume flag\n"
                            "  -h, --help        this text\n";

/* Whether the command line, GStreamer's own options aside, is FILE
 * [--no-soft-volume]. */
static int takes(int argc, char** argv)
{
    int n = 0;
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "--gst-", 6) == 0 || strcmp(argv[i], "--help-gst") == 0)
            continue;
        if (n == 0 ? argv[i][0] == '-' : n > 1 || strcmp(argv[i], "--no-soft-volume") != 0)
            return 0;
        ++n;
    }
    return n >= 1;
}

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0) {
            fputs(usage, stdout);
            return 0;
        }
    }
    if (!takes(argc, argv)) {
        fputs(usage, stderr);
        return 2;
    }
    gst_init(&argc, &argv);
    /* What is left once GStreamer took its own options: one it does not know stays. */
    if (argc < 2 || argc > 3 || argv[1][0] == '-' || (argc == 3 && strcmp(argv[2], "--no-soft-volume") != 0)) {
        fputs(usage, stderr);
        return 2;
    }
    const int softVolume = !(argc > 2 && strcmp(argv[2], "--no-soft-volume") == 0);
    gchar* uri = gst_filename_to_uri(argv[1], NULL);
    for (int n = 1; n <= 400; ++n) {
        GstElement* playbin = gst_element_factory_make("playbin", NULL);
        GstElement* sink = gst_element_factory_make("fakesink", NULL);
        g_object_set(sink, "sync", FALSE, NULL);
        /* Audio only, as QtMultimedia's decoder asks: 0x2 audio, 0x10 soft volume. */
        g_object_set(playbin, "uri", uri, "audio-sink", sink, "flags", softVolume ? 0x12 : 0x2, NULL);
        gst_element_set_state(playbin, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(playbin);
        GstMessage* end = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE, GST_MESSAGE_EOS | GST_MESSAGE_ERROR);
        gst_message_unref(end);
        gst_object_unref(bus);
        gst_element_set_state(playbin, GST_STATE_NULL);
        gst_object_unref(playbin);
        if (n == 100 || n == 400)
            printf("%s, after %d decodings: %.1f MiB resident\n", softVolume ? "soft volume" : "no soft volume", n,
                   residentMiB());
    }
    g_free(uri);
    return 0;
}
