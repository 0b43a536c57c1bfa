/*
 * Holds the scan station's texts as one table of number, English and German, and turns it into the
 * language file: two records per entry, English then German, in table order. LanguageFileBytes is
 * the one serializer, used both to write the file and by the test that compares the written file
 * with it, so any change to the table changes both alike. The table must keep ascending, unique
 * numbers with non-empty texts of at most kLanguageTextUnits units each. The numbers 663 to 665
 * and 705 to 709 must stay consecutive, because the sources compute them from their first number.
 */
#include "tools/defaultdata/site/language_texts.h"

#include <array>

#include "lib/lang/language_record.h"
#include "platform/fs/atomic_file.h"

namespace vyr4::demo {
namespace {

// Language numbers of the records: 0 for the base language, which the test reads back as
// texts[n][0], and 1 for German.
constexpr std::uint8_t kEnglish = 0;
constexpr std::uint8_t kGerman = 1;

// Scan station texts: captions of the main window and its tabs, the grid headers, the states
// of a content row, the user and options dialogs and the status lines.
constexpr std::array kTexts = std::to_array<ShippedText>({
    {1, u"English", u"Deutsch"},
    {13, u"Server link", u"Serververbindung"},
    {14, u"Cancel", u"Abbrechen"},
    {15, u"OK", u"OK"},
    {26, u"Apply", u"Übernehmen"},
    {630, u"Scan station - check-in", u"Scanstation - Einchecken"},
    {659, u"Scan station - check-out", u"Scanstation - Auschecken"},
    {660, u"Location", u"Standort"},
    {661, u"User", u"Benutzer"},
    {662, u"Change user", u"Benutzer wechseln"},
    {663, u"Check-in", u"Einchecken"},
    {664, u"Check-out", u"Auschecken"},
    {665, u"Data", u"Daten"},
    {666, u"Scan in this order:", u"Scanreihenfolge:"},
    {667, u"carrier", u"Büchse"},
    {668, u"sub-carrier", u"Unterbehälter"},
    {669, u"contents", u"Inhalte"},
    {670, u"Carrier", u"Büchse"},
    {671, u"Sub-carrier", u"Unterbehälter"},
    {672, u"Contents", u"Inhalte"},
    {673, u"Scanned", u"Gescannt"},
    {674, u"Database", u"Datenbank"},
    {675, u"Cancel all", u"Alles verwerfen"},
    {676, u"Sub-carrier", u"Unterbehälter"},
    {677, u"Content", u"Inhalt"},
    {678, u"Cancel last scan", u"Letzten Scan verwerfen"},
    {679, u"Check in", u"Einchecken"},
    {680, u"Carrier", u"Büchse"},
    {681, u"Scan station", u"Scanstation"},
    {682, u"Checked in", u"Eingecheckt"},
    {683, u"Checked out", u"Ausgecheckt"},
    {684, u"Confirm", u"Bestätigen"},
    {685, u"Transport", u"Transport"},
    {686, u"State", u"Status"},
    {687, u"Confirm all", u"Alle bestätigen"},
    {688, u"Confirm", u"Bestätigen"},
    {689, u"Check-out complete", u"Auschecken vollständig"},
    {690, u"Check-in location", u"Ort Einchecken"},
    {691, u"Checked in by", u"Eingecheckt von"},
    {692, u"Check-in done", u"Einchecken fertig"},
    {693, u"Departure", u"Abfahrt"},
    {694, u"Arrival", u"Ankunft"},
    {695, u"Check-out location", u"Ort Auschecken"},
    {696, u"Checked out by", u"Ausgecheckt von"},
    {697, u"Options", u"Optionen"},
    {698, u"Check-out done", u"Auschecken fertig"},
    {699, u"All", u"Alle"},
    {700, u"Not processed", u"Nicht bearbeitet"},
    {701, u"Timeout", u"Zeitüberschreitung"},
    {702, u"Refresh", u"Aktualisieren"},
    {703, u"No right to check out", u"Keine Berechtigung zum Auschecken"},
    {704, u"Open", u"Offen"},
    {705, u"Sent", u"Versendet"},
    {706, u"Scanned", u"Gescannt"},
    {707, u"Confirmed", u"Bestätigt"},
    {708, u"Complete", u"Abgeschlossen"},
    {709, u"Timeout", u"Zeitüberschreitung"},
    {710, u"User name", u"Benutzername"},
    {711, u"Carrier prefix", u"Präfix Büchse"},
    {712, u"Sub-carrier prefix", u"Präfix Unterbehälter"},
    {713, u"Content prefix", u"Präfix Inhalt"},
    {714, u"Not saved: check in again or cancel all. Carrier",
     u"Nicht gespeichert: erneut einchecken oder verwerfen. Büchse"},
    {715, u"Too long for the database; characters at most:",
     u"Zu lang für die Datenbank; Zeichen höchstens:"},
    {716, u"Not known yet if saved; asking again. Carrier",
     u"Noch unbekannt, ob gespeichert; neue Anfrage. Büchse"},
    {717, u"Saving ...", u"Wird gespeichert ..."},
    {718, u"No open content for this scan", u"Kein offener Inhalt zu diesem Scan"},
    {719, u"Not applied yet:", u"Noch nicht ausgeführt:"},
    {730, u"Saved. Carrier", u"Gespeichert. Büchse"},
    {731, u"Check-out saved. Carrier", u"Auschecken gespeichert. Büchse"},
    {732, u"Check-out not saved. Carrier", u"Auschecken nicht gespeichert. Büchse"},
    {733, u"The database refuses another link (connection limit)",
     u"Die Datenbank verweigert eine weitere Verbindung (Limit)"},
    {734, u"Table carriercontent lacks the column", u"Der Tabelle carriercontent fehlt die Spalte"},
    {735, u"Check-in refused: NOT NULL without default, column",
     u"Einchecken abgelehnt: NOT NULL ohne Vorgabe, Spalte"},
    {736, u"Table carriercontent without transactions, engine",
     u"Tabelle carriercontent ohne Transaktionen, Engine"},
    {740, u"Data folder full or read-only, a restart may lose scans:",
     u"Datenordner voll/gesperrt, Neustart kann Scans verlieren:"},
    {741, u"Data folder writable again:", u"Datenordner wieder beschreibbar:"},
    {742, u"Note of the last run unreadable, not applied, set aside:",
     u"Notiz des letzten Laufs unlesbar, nicht angewandt, abgelegt:"},
});

// Encodes one record; the number is narrowed to 16 bits, which every table number (at most 742)
// fits.
void append(std::string& bytes, int number, std::uint8_t language, const char16_t* text) {
  const LanguageRecordBytes record =
      encodeLanguageRecord(static_cast<std::uint16_t>(number), language, text);
  // The record's bytes are appended as they are, so the file is the plain concatenation of its
  // records.
  bytes.append(reinterpret_cast<const char*>(record.data()), record.size());
}

}  // namespace

std::span<const ShippedText> ShippedTexts() {
  // A view over the static table, valid for the whole run.
  return kTexts;
}

std::string LanguageFileBytes() {
  std::string bytes;
  // Two records per entry: the 77 entries give 154 records, and room for them is reserved before
  // appending.
  bytes.reserve(kTexts.size() * 2 * kLanguageRecordSize);
  for (const ShippedText& text : kTexts) {
    append(bytes, text.number, kEnglish, text.english);
    // English comes before German for every number; changing this order changes the file's bytes,
    // but not what forEachLanguageRecord yields per number and language.
    append(bytes, text.number, kGerman, text.german);
  }
  return bytes;
}

// Used both for the server's folder and, with --language, for the folders of the scan station and
// the scheduler host.
bool WriteLanguageFile(const std::filesystem::path& folder, std::string& error) {
  const std::filesystem::path target = folder / kLanguageFile;
  std::error_code failure;
  // The bytes are built afresh on each call; on failure, the error code's message is put into
  // error after the target path.
  if (writeFileAtomically(target, LanguageFileBytes(), &failure)) return true;
  error = "cannot write " + target.string() + ": " + failure.message();
  return false;
}

}  // namespace vyr4::demo
