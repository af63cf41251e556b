// TKORVALDataSet: delimited text import and export and the engine's table
// streams through the dataset.

#include "engine/components/component_text.h"
#include "engine/components/korval_dataset.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/transfer/table_stream.h"
#include "engine/cursor/transfer/text_transfer.h"
#include "platform/dataset/strings.h"

namespace korval {

namespace {

// The engine's options from the component's settings.
TTextTransferOptions TransferOptions(const TTextTransferSettings& settings) {
  // Texts are converted to the engine's encoding; the other settings are copied as they are.
  TTextTransferOptions options;
  options.Delimiter = settings.Delimiter;
  options.Headers = settings.Headers;
  options.DateFormat = ToEngineText(settings.DateFormat);
  options.TimeFormat = ToEngineText(settings.TimeFormat);
  options.DecSeparator = settings.DecSeparator;
  return options;
}

// The field list of a transfer: the named fields (an empty definition for a
// name the table does not have, so that its column is skipped), else every
// field of the cursor.
std::vector<TFieldDefinition> TransferFields(TDataCursor& cursor,
                                             const std::vector<std::string>& names) {
  std::vector<TFieldDefinition> fields;
  if (names.empty()) {
    // The engine numbers its fields from 1, so the loop includes FieldCount itself.
    for (uint16_t i = 1; i <= cursor.FieldCount(); ++i) {
      fields.push_back(cursor.Definitions().GetFieldDefinition(i));
    }
    return fields;
  }
  for (const std::string& name : names) {
    const AnsiString engineName = ToEngineText(name);
    // The position in the list is the column's position, so an unknown name must keep its place.
    // Three names with an unknown one in the middle give three entries, the second empty.
    fields.push_back(cursor.Definitions().FieldExists(engineName)
                         ? cursor.Definitions().GetFieldDefinitionByName(engineName)
                         : TFieldDefinition{});
  }
  return fields;
}

// Runs `work`, which adds records through the cursor; an open dataset
// shows the table as it is afterwards, also after a failure.
template <class TWork>
auto AddThenResync(fw::TDataSet& dataSet, bool open, TWork&& work) {
  // The work is done in a destructor so that it runs after the result is ready as well as when
  // `work` throws.
  struct TResync {
    fw::TDataSet& DataSet;
    bool Open;
    ~TResync() {
      // A closed dataset has no records on show, so there is nothing to bring up to date.
      if (!Open) return;
      DataSet.CursorPosChanged();
      try {
        DataSet.Resync({});
      } catch (const std::exception& error) {
        // An exception leaving a destructor would end the program, so a failed resync is reported
        // here and goes no further.
        fw::HandleException(error);
      }
    }
  } resync{dataSet, open};
  return work();
}

}  // namespace

TKORVALDataSet::TEventRelay::TEventRelay(TKORVALDataSet& dataSet, TDataCursor& cursor,
                                         const TProgressEvent* progress,
                                         const TSteppedProgressEvent* stepped, const TLogEvent* log,
                                         const TDataLostEvent* dataLost)
    : TEventRelay(dataSet, cursor.Callbacks(), progress, stepped, log, dataLost) {}

TKORVALDataSet::TEventRelay::TEventRelay(TKORVALDataSet& dataSet, TCursorCallbacks& callbacks,
                                         const TProgressEvent* progress,
                                         const TSteppedProgressEvent* stepped, const TLogEvent* log,
                                         const TDataLostEvent* dataLost)
    : FDataSet(dataSet),
      FCallbacks(callbacks),
      FProgress(progress != nullptr && *progress ? progress : nullptr),
      FStepped(stepped != nullptr && *stepped ? stepped : nullptr),
      FLog(log != nullptr && *log ? log : nullptr),
      FDataLost(dataLost != nullptr && *dataLost ? dataLost : nullptr) {
  // Hooks up just the events that have a handler. The callbacks hold this relay's address and the
  // relay holds pointers to the handlers, so the relay must stay in place, and the handlers alive,
  // until it is destroyed.
  if (FProgress != nullptr) FCallbacks.Progress = {&Progress, this};
  if (FStepped != nullptr) FCallbacks.SteppedProgress = {&Stepped, this};
  if (FLog != nullptr) FCallbacks.Log = {&Log, this};
  if (FDataLost != nullptr) FCallbacks.DataLost = {&DataLost, this};
}

TKORVALDataSet::TEventRelay::~TEventRelay() {
  TCursorCallbacks& callbacks = FCallbacks;
  // Clears the callbacks this relay has set and leaves the other slots alone. Without it the
  // cursor would keep pointers to a relay that is gone.
  if (FProgress != nullptr) callbacks.Progress = {};
  if (FStepped != nullptr) callbacks.SteppedProgress = {};
  if (FLog != nullptr) callbacks.Log = {};
  if (FDataLost != nullptr) callbacks.DataLost = {};
}

bool TKORVALDataSet::TEventRelay::Progress(void* clientData, uint16_t percentDone) {
  auto& relay = *static_cast<TEventRelay*>(clientData);
  (*relay.FProgress)(relay.FDataSet, percentDone);
  // The event has no way to ask for a stop, so the engine is told to go on.
  return true;
}

bool TKORVALDataSet::TEventRelay::Stepped(void* clientData, std::string_view step,
                                          uint16_t percentDone) {
  auto& relay = *static_cast<TEventRelay*>(clientData);
  (*relay.FStepped)(relay.FDataSet, FromEngineText(step), percentDone);
  return true;
}

bool TKORVALDataSet::TEventRelay::Log(void* clientData, std::string_view logMessage) {
  auto& relay = *static_cast<TEventRelay*>(clientData);
  (*relay.FLog)(relay.FDataSet, FromEngineText(logMessage));
  return true;
}

bool TKORVALDataSet::TEventRelay::DataLost(void* clientData, uint8_t cause,
                                           std::string_view contextInfo, bool& continueWork,
                                           bool& stopAsking) {
  auto& relay = *static_cast<TEventRelay*>(clientData);
  // Causes beyond the known ones arrive as unknown.
  const auto known = cause <= uint8_t(TDataLossCause::dlFieldConversion)
                         ? TDataLossCause(cause)
                         : TDataLossCause::dlUnknown;
  (*relay.FDataLost)(relay.FDataSet, known, FromEngineText(contextInfo), continueWork, stopAsking);
  // The handler's decision travels back through continueWork and stopAsking, not through this
  // result.
  return true;
}

int32_t TKORVALDataSet::DoImportTable(TDataCursor& cursor, std::string_view fileName,
                                      const TTextTransferSettings& settings) {
  const bool open = Active();
  if (open) CheckBrowseMode();
  // With headers the file's first row names the fields.
  const std::vector<TFieldDefinition> fields =
      settings.Headers ? std::vector<TFieldDefinition>{} : TransferFields(cursor, settings.Fields);
  // Created before the resync guard inside AddThenResync, so it is destroyed after it and progress
  // stays connected for the whole import.
  TEventRelay relay(*this, cursor, &OnImportProgress);
  // Rows may have been added even if the import fails halfway, which is why the records on show
  // are fetched again in both cases.
  return AddThenResync(*this, open, [&] {
    return ImportTable(cursor, ToEnginePath(fileName), fields, TransferOptions(settings));
  });
}

int32_t TKORVALDataSet::DoExportTable(TDataCursor& cursor, std::string_view fileName,
                                      const TTextTransferSettings& settings) {
  const bool open = Active();
  if (open) CheckBrowseMode();
  // Unlike the import, the field list counts here even with headers, since there is no file yet
  // that could name the fields.
  const std::vector<TFieldDefinition> fields = TransferFields(cursor, settings.Fields);
  TEventRelay relay(*this, cursor, &OnExportProgress);
  const int32_t count =
      ExportTable(cursor, ToEnginePath(fileName), fields, TransferOptions(settings));
  if (open) {
    // An export reads through the cursor and adds nothing, so it is enough to put the cursor back
    // on the current record; the rows on show stay valid.
    CursorPosChanged();
    UpdateCursorPos();
  }
  return count;
}

void TKORVALDataSet::DoLoadFromStream(TDataCursor& cursor, fw::TStream& source) {
  const bool open = Active();
  if (open) CheckBrowseMode();
  // The whole stream, from its start.
  const std::vector<uint8_t> bytes = source.ReadAll();
  TEventRelay relay(*this, cursor, &OnLoadFromStreamProgress);
  // The stream has been read completely by now, so a failure while reading it leaves the table
  // untouched.
  AddThenResync(*this, open, [&] { LoadFromStream(cursor, bytes, 0); });
}

void TKORVALDataSet::DoSaveToStream(TDataCursor& cursor, fw::TStream& destination) {
  const bool open = Active();
  if (open) CheckBrowseMode();
  std::vector<uint8_t> bytes;
  {
    TEventRelay relay(*this, cursor, &OnSaveToStreamProgress);
    // The table is first saved to memory, so a failure here leaves the destination with its old
    // content.
    bytes = SaveToStream(cursor, 0);
  }
  // Emptied first, so that no old tail remains: 60 new bytes written over 100 old ones would
  // otherwise leave 40 behind.
  destination.SetSize(0);
  destination.SetPosition(0);
  destination.WriteBuffer(bytes);
  if (open) {
    // Saving has moved the cursor through the table, so it is returned to the dataset's current
    // record.
    CursorPosChanged();
    UpdateCursorPos();
  }
}

}  // namespace korval
