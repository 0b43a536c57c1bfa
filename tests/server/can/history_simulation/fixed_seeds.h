// The scenarios the test suite runs on every build: each a scenario line (seed and options) as
// the simulation prints it for a failure. Edit this list to choose them; every entry must pass.
// Together they draw every kind of story but the volume (a year of recordings, over a minute a
// seed); the lines without options draw the later kinds too (code-23 ends, carriers, tags, the
// numbers wrapping, a long history). About two and a half minutes under the sanitizers. A killed
// server that goes on in a child process, and a start that is cut, end after a drawn share of
// processor time: their kill point varies from run to run.
#pragma once

#include <array>

namespace vyr4::sim {

inline constexpr std::array kFixedScenarios = {
    // Clocks more than a week behind the newest recording (up to ten years), with kills and
    // full disks: every frame is found in the file the gateway kept appending to.
    "--seed 2 --without long-history",
    "--seed 3",
    "--seed 4",
    "--seed 6",
    "--seed 7",
    "--seed 24",
    "--seed 27",
    "--seed 31",
    "--seed 32",
    "--seed 40",
    // Clocks set before 2007 (1970, 2001, 2004, 2006) and put right, across daylight saving.
    "--seed 17",
    "--seed 18",
    "--seed 26",
    "--seed 28",
    "--seed 33",
    "--seed 35",
    // Every kind mixed: far ahead and put right, steps forward by days with restarts while
    // transports are under way, power cuts that cut the recordings, full disks.
    "--seed 8",
    "--seed 11",
    "--seed 15",
    "--seed 20",
    "--seed 22",
    "--seed 25",
    "--seed 30",
    "--seed 34",
    "--seed 37",
    // A power cut that took the record of the last stored event and tore its recording's tail.
    "--seed 12",
    // A power cut that cut the recording back before the record of every stored event: its file
    // is derived again from its first record.
    "--seed 1951",
    // A power cut that took a transport's end from the recording: it stays open with its arrival.
    "--seed 45",
    "--seed 450",
    // A power cut that cut the recording the clock, years behind, had the frames go on into back
    // before the record of every stored event: it is derived again from its first record.
    "--seed 4527",
    // A power cut that tore the newest recording's last record, the disk full at the start so
    // that no repair could be written: the recorder cuts the torn record off before it appends.
    "--seed 6760",
    "--seed 6081",
    // The same with the clock years behind: the cut left a block's head without its
    // continuation records, and the recorder cuts the torn frame off before it appends, so a
    // later repair keeps what follows.
    "--seed 11142 --without closing-copy",
    // A power cut that emptied the recording of every stored event, after a full disk: the
    // resume goes on in the first later recording that holds a record.
    "--seed 12353",
    // A power cut with the disk still full at the start: the history's torn record is cut in
    // place.
    "--seed 98",
    "--seed 478",
    // Steps forward by days, then a restart within a transport's transit time.
    "--seed 11 --only forward-restart,near-step,kill",
    "--seed 12 --only forward-restart,near-step,kill",
    "--seed 83 --only forward-restart,near-step,kill",
    // A power cut across a month's end, the event files cut independently.
    "--seed 60 --without far-behind,far-ahead,before-2007,forward-restart,cut-recordings",
    // A power cut across a month's end that cut the earlier month's event file while the later
    // one kept its first events: the later file is set aside at the start and what follows the
    // earlier file's last event is derived again.
    "--seed 1088",
    "--seed 1108",
    "--seed 1722",
    // The same with a later month's file after them (the clock ran months ahead), whose join
    // with the cut month's next file is not known any more: the earlier cut join still counts.
    "--seed 9537 --without by-age",
    // The same where the cut also took the frame of the earlier file's last event from its
    // recording (and emptied the month's file between): the look starts at a held one.
    "--seed 12004",
    "--seed 137 --without far-behind,far-ahead,before-2007,forward-restart,cut-recordings",
    "--seed 189 --without far-behind,far-ahead,before-2007,forward-restart,cut-recordings",
    // An empty recording made while the disk was full, before the newest.
    "--seed 20 --without far-behind,far-ahead,before-2007,cut-recordings,forward-restart",
    // A power cut that emptied the site's first event file (January) while the clock stood far
    // ahead and was put right, and the month-end options where a cut emptied the earlier
    // month's file: every frame after the last event the files still hold is derived again.
    // (Their stories as they were before the later kinds were drawn.)
    "--seed 16726 --without earlier-file,zone,step-inside,sigkill,start-cut,zero-tail,"
    "fill-mid-write,other-events,volume,by-age,end-23,closing-copy,tag-read,tan-wrap,"
    "long-history",
    "--seed 61751 --without far-behind,far-ahead,before-2007,forward-restart,cut-recordings,"
    "earlier-file,zone,step-inside,sigkill,start-cut,zero-tail,fill-mid-write,other-events,"
    "volume,by-age,end-23,closing-copy,tag-read,tan-wrap,long-history",
    // Any event file emptied or torn by a power cut, the history cut back past it: the site's
    // first file, also in a time zone with daylight saving and with a killed server that went
    // on in a child process.
    "--seed 2256",
    "--seed 2546",
    "--seed 2580",
    // The same, where an earlier cut had emptied the recording of the next month's first frames,
    // frames recorded into it again or none: the look is bounded by its first held frame, or by
    // the place its first event names.
    "--seed 4943",
    "--seed 4969",
    // The clock read through a time zone whose daylight saving changes while frames flow.
    "--seed 2061",
    // A clock step inside the start-up file-health run, and inside the resume after a restart.
    "--seed 2581",
    "--seed 2378",
    // Power cuts that leave a tail as zeros, lose a new file or a rename done since the sync.
    "--seed 2070",
    // Recordings and event files removed by age.
    "--seed 2114 --without long-history",
    // Every recording removed by age and the event files emptied or removed: the oldest record
    // left is a transport's block, and the scan from no stored event derives it.
    "--seed 620",
    // Removed while the scanners stand in them: both go on in the files named after them.
    "--seed 1007",
    "--seed 603",
    // The same with the clock years behind: every event file from the resume's month on is gone,
    // and the events go on into the file of the clock's month, named before it.
    "--seed 5963",
    "--seed 5676",
    // The site's first event file emptied while its month's recordings are left, the hours
    // before its first recording never recorded: it stays, and a later cut of the next file and
    // the history has that month derived again.
    "--seed 4838",
    // The same with the month's event file removed while appended to, and the recording of the
    // last frame removed while no longer open (the disk full for the stream before).
    "--seed 2599 --without fill-mid-write",
    "--seed 1788 --without fill-mid-write",
    // The disk filling in the middle of a write.
    "--seed 2126",
    // The disk filling in the middle of a history record: once there is room the scan goes on.
    "--seed 559",
    // The site's first event file emptied and the history cut to nothing, the oldest recordings
    // removed by age: the first record of the oldest one left is derived too.
    "--seed 1082",
    // The site's only event file emptied and the history cut back into the month before, whose
    // event file was removed by age while a power cut kept some of its recordings: the scan
    // derives from the hour of the history's newest record's event.
    "--seed 5254",
    // Zeros for an event file's tail and the history's: the CAN scanner derives events again
    // behind the stored ones, whose records the scan appended since the start.
    "--seed 2152",
    "--seed 1623 --only fill-mid-write,zero-tail,earlier-file,full-disk,power-cut",
    // Zeros for the tail of an event file before an emptied newest one, and from inside an event
    // whose checksum they leave fitting: no event, the scan resumes before them.
    "--seed 2473 --only fill-mid-write,zero-tail,earlier-file,full-disk,power-cut",
    // The rename of the history's repair lost to a power cut, the disk full at the next start:
    // the zeros it brought back at the end, and the record they began inside, are cut in place.
    "--seed 5428 --only fill-mid-write,zero-tail,earlier-file,full-disk,power-cut",
    // A tail of the event file left as zeros where a torn event kept its checksum but lost its
    // time: it names no block (a killed server going on in a child process, a start cut).
    "--seed 2610",
    // Zone states, status, blocks '2' and '3' and carriers among the transports.
    "--seed 2160",
    // A killed server going on in a child process to SIGKILL, and a start cut by a kill, then
    // started again within seconds.
    "--seed 2040",
    "--seed 2110",
    // A carrier of the site's own taken by a new transport while the last one was under way:
    // one closing copy, however often either transport is rewritten after.
    "--seed 1",
    // The controller's numbers wrap round to those of the site's first transports: each starts
    // a transport of its own, also in a block '3'.
    "--seed 64",
    // A tag in the blocks, read before the arrival or after the end; the site's first transport
    // carries one.
    "--seed 3 --only tag-read",
    // Code-23 ends, derived again after a power cut, with the numbers wrapped round.
    "--seed 207 --without fill-mid-write",
    // A history of 100,000 records of years before the recordings.
    "--seed 753",
    // A restart while the disk is full: the rebuild cannot close a closing copy left open, and
    // goes on, so the transports under way behind it are followed, their carriers known (a
    // closing copy due later) and their numbers (a code-23 end copies the record).
    "--seed 826",
    "--seed 357",
    "--seed 1495",
    // Files removed by age while the clock ran far ahead, then the clock set right back into the
    // hour of a recording removed: the gateway makes it anew under its name, and the scanners
    // read it from its first frame.
    "--seed 2468",
    // The only event file torn or emptied by a power cut that also emptied the oldest recording
    // left: the CAN scan starts again at the first recording that holds a record.
    "--seed 7897",
    "--seed 6998",
    // A block '2' that names no carrier, then a kill: the start knows the carrier the transport
    // had, and the next transport of that carrier closes it with one copy.
    "--seed 3417",
    "--seed 4646",
};

}  // namespace vyr4::sim
