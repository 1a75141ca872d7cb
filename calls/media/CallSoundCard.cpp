/*
 * Gives a SIP core a software sound card backed by a shared route instead of hardware. Installing
 * creates the card with the route in its data; a reader or writer made from the card takes its own
 * reference to that route, so the route outlives whichever of them goes first. The reader opens a
 * source when its ticker starts, emits blocks paced by the ticker's clock and drops the source
 * when it stops. The writer gathers what is queued in each tick and passes it to the sink. Both
 * use one method table, which accepts only mono at the card's rate.
 */
#include "calls/media/CallSoundCard.h"

#include <linphone/core.h>
#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/mssndcard.h>
#include <mediastreamer2/msticker.h>

#include <algorithm>
#include <vector>

#include "platform/base/Log.h"

namespace parlix {

namespace call_sound_card {

// One card per core; cards live until their core's factory goes.
struct CardData {
  std::shared_ptr<CallAudioRoute> route;
};

struct ReaderState {
  std::shared_ptr<CallAudioRoute> route;
  std::unique_ptr<av::PcmSource> source;
  uint64_t startMs = 0;
  uint64_t produced = 0;  // samples
  bool started = false;
};

struct WriterState {
  std::shared_ptr<CallAudioRoute> route;
};

int getRate(MSFilter*, void* arg) {
  *static_cast<int*>(arg) = kCallAudioRate;
  return 0;
}
// The stream resamples to the card's one rate and channel count.
int setRate(MSFilter*, void* arg) { return *static_cast<int*>(arg) == kCallAudioRate ? 0 : -1; }
int getChannels(MSFilter*, void* arg) {
  *static_cast<int*>(arg) = 1;
  return 0;
}
int setChannels(MSFilter*, void* arg) { return *static_cast<int*>(arg) == 1 ? 0 : -1; }

// The zero entry ends the table.
MSFilterMethod kMethods[] = {
    {MS_FILTER_GET_SAMPLE_RATE, getRate},
    {MS_FILTER_SET_SAMPLE_RATE, setRate},
    {MS_FILTER_GET_NCHANNELS, getChannels},
    {MS_FILTER_SET_NCHANNELS, setChannels},
    {0, nullptr},
};

void readerPreprocess(MSFilter* f) {
  auto* s = static_cast<ReaderState*>(f->data);
  // With no route, no source function or a null result, the reader still runs and emits silence.
  s->source = s->route && s->route->source ? s->route->source() : nullptr;
  s->startMs = f->ticker->time;
  s->produced = 0;
  s->started = true;
}

// Produces as many samples as the ticker's clock says are due.
void readerProcess(MSFilter* f) {
  auto* s = static_cast<ReaderState*>(f->data);
  if (!s->started) return;
  // Counted from the start rather than added up per tick, so a late tick catches up: 50 ms after
  // the start, 400 samples are due in total.
  const uint64_t due = (f->ticker->time - s->startMs) * kCallAudioRate / 1000;
  while (s->produced < due) {
    // At most 20 ms, or 160 samples, per block: 400 due samples leave as 160, 160 and 80.
    const size_t count = size_t(std::min<uint64_t>(due - s->produced, kCallAudioRate / 50));
    mblk_t* m = allocb(int(count * 2), 0);
    size_t filled = 0;
    // A read may give fewer bytes than asked, so it repeats until the block is full. An empty
    // result ends the source until the next preprocess; zero bytes only ends this block's reading.
    while (s->source && filled < count * 2) {
      auto got = s->source->read(m->b_wptr + filled, count * 2 - filled);
      if (!got) {
        s->source.reset();
        break;
      }
      if (*got == 0) break;
      filled += *got;
    }
    // Silence fills whatever the source left, so each block has its full length and the pacing
    // holds when the source runs short.
    std::fill(m->b_wptr + filled, m->b_wptr + count * 2, uint8_t(0));
    m->b_wptr += count * 2;
    ms_queue_put(f->outputs[0], m);
    s->produced += count;
  }
}

void readerPostprocess(MSFilter* f) {
  auto* s = static_cast<ReaderState*>(f->data);
  s->source.reset();
  s->started = false;
}

void readerUninit(MSFilter* f) { delete static_cast<ReaderState*>(f->data); }

void writerProcess(MSFilter* f) {
  auto* s = static_cast<WriterState*>(f->data);
  std::vector<int16_t> samples;
  while (mblk_t* m = ms_queue_get(f->inputs[0])) {
    // A message may be a chain of blocks; freemsg releases the whole chain, so it comes after the
    // walk.
    for (mblk_t* part = m; part; part = part->b_cont) {
      const size_t bytes = size_t(part->b_wptr - part->b_rptr);
      const size_t start = samples.size();
      // Counts whole samples: an odd last byte is dropped, so 321 bytes give 160 samples.
      samples.resize(start + bytes / 2);
      std::memcpy(samples.data() + start, part->b_rptr, (bytes / 2) * 2);
    }
    freemsg(m);
  }
  // The loudspeaker flag is read for each delivery, so a change of output applies from the next
  // one.
  if (!samples.empty() && s->route && s->route->sink)
    s->route->sink(samples.data(), samples.size(),
                   s->route->loudspeaker ? CallOutput::Loudspeaker : CallOutput::Earpiece);
}

void writerUninit(MSFilter* f) { delete static_cast<WriterState*>(f->data); }

MSFilterDesc kReaderDesc = {MS_FILTER_PLUGIN_ID, "ParlixCallRead", "call audio from a PCM source", MS_FILTER_OTHER,
                            nullptr, 0, 1, nullptr, readerPreprocess, readerProcess, readerPostprocess,
                            readerUninit, kMethods, 0};
MSFilterDesc kWriterDesc = {MS_FILTER_PLUGIN_ID, "ParlixCallWrite", "call audio to a sink", MS_FILTER_OTHER,
                            nullptr, 1, 0, nullptr, nullptr, writerProcess, nullptr, writerUninit, kMethods, 0};

// Null once uninitCard has cleared the data.
std::shared_ptr<CallAudioRoute> routeOf(MSSndCard* card) {
  auto* data = static_cast<CardData*>(card->data);
  return data ? data->route : nullptr;
}

MSFilter* createReader(MSSndCard* card) {
  MSFilter* f = ms_factory_create_filter_from_desc(ms_snd_card_get_factory(card), &kReaderDesc);
  f->data = new ReaderState{routeOf(card)};
  return f;
}

MSFilter* createWriter(MSSndCard* card) {
  MSFilter* f = ms_factory_create_filter_from_desc(ms_snd_card_get_factory(card), &kWriterDesc);
  f->data = new WriterState{routeOf(card)};
  return f;
}

void uninitCard(MSSndCard* card) {
  delete static_cast<CardData*>(card->data);
  card->data = nullptr;
}

// Declared early because the descriptor needs its address, while its body needs the finished
// descriptor.
MSSndCard* duplicateCard(MSSndCard* card);

MSSndCardDesc makeCardDesc() {
  MSSndCardDesc desc{};
  desc.driver_type = "Parlix";
  desc.create_reader = createReader;
  desc.create_writer = createWriter;
  desc.uninit = uninitCard;
  desc.duplicate = duplicateCard;
  return desc;
}

MSSndCardDesc kCardDesc = makeCardDesc();

MSSndCard* duplicateCard(MSSndCard* card) {
  MSSndCard* copy = ms_snd_card_new_with_name(&kCardDesc, card->name);
  // The copy gets its own CardData, since each card deletes its own, but shares the route.
  copy->data = new CardData{routeOf(card)};
  copy->capabilities = card->capabilities;
  return copy;
}

}  // namespace call_sound_card

void installCallSoundCard(LinphoneCore* core, std::shared_ptr<CallAudioRoute> route, const std::string& name) {
  MSFactory* factory = linphone_core_get_ms_factory(core);
  MSSndCard* card = ms_snd_card_new_with_name(&call_sound_card::kCardDesc, name.c_str());
  card->data = new call_sound_card::CardData{std::move(route)};
  card->capabilities = MS_SND_CARD_CAP_CAPTURE | MS_SND_CARD_CAP_PLAYBACK;
  card->device_type = MS_SND_CARD_DEVICE_TYPE_SPEAKER;
  // The card joins the manager before the core is told to use it, because the core finds devices
  // by id among the manager's cards.
  ms_snd_card_manager_add_card(ms_factory_get_snd_card_manager(factory), card);
  const char* id = ms_snd_card_get_string_id(card);
  linphone_core_set_capture_device(core, id);
  linphone_core_set_playback_device(core, id);
  linphone_core_set_ringer_device(core, id);
  linphone_core_set_media_device(core, id);
  PLX_LOG_INFO("call audio card {} installed", id);
}

}  // namespace parlix
