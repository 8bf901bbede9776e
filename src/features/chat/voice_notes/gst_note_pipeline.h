#pragma once

// The GStreamer pieces both note captures build on: finding elements, the microphone branch (a PulseAudio
// source at 48 kHz mono through a level element into an AAC encoder), the bus watch that brings errors,
// the end of stream, the pipeline reaching PLAYING and the microphone's peaks to the UI thread, and the
// release of a pipeline.

#include <QCoroTask>
#include <QString>
#include <functional>
#include <initializer_list>
#include <optional>

class QObject;
typedef struct _GstElement GstElement;

namespace talemo::chat {

// Starts GStreamer, or waits for a start another thread has begun (every start in the client goes through
// the one start of the audio devices, so a take beside the engine hold's first start sees the whole
// registry).
void ensureNoteGst();
// The same, awaited on a worker when the framework is not started yet, so the UI thread goes on meanwhile.
QCoro::Task<> noteGstStarted();
bool hasGstElement(const char* name);
// The first of `names` this GStreamer has, or empty.
QString firstGstElement(std::initializer_list<const char*> names);

enum class NoteBusEvent { error, endOfStream, level, playing };

struct NoteBusMessage {
    NoteBusEvent event = NoteBusEvent::error;
    QString text;         // error: GStreamer's message
    double peakDb = 0.0;  // level: the first channel's peak in dBFS
};

// Watches the pipeline's bus from GStreamer's threads and hands each message of interest to `handler` on
// the thread of `receiver`; nothing arrives once `receiver` is gone.
void watchNoteBus(GstElement* pipeline, QObject* receiver,
                  std::function<void(const NoteBusMessage&)> handler);

// Stops the pipeline, ends its bus watch and releases it; `pipeline` is null afterwards.
void releaseNotePipeline(GstElement*& pipeline);

// The microphone branch, added to `bin`: pulsesrc (the named source, or the default) → audioconvert →
// audioresample → 48 kHz mono → level every 100 ms → `encoder` at `bitrate` bit/s. None when an element is
// missing (nothing is added then).
struct NoteAudioBranch {
    GstElement* first = nullptr;
    GstElement* last = nullptr;
};
std::optional<NoteAudioBranch> addNoteAudioBranch(GstElement* bin, const std::optional<QString>& device,
                                                  const char* clientName, const QString& encoder,
                                                  int bitrate);

}  // namespace talemo::chat
