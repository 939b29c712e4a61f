// What the page and its worker say to each other, and the shapes of what
// they hand over: types for the type checker (tsc --checkJs), no code. The
// page asks with {id, op, ...fields} (worker_link.js); the worker answers
// {id, done} or {id, failed: Message}, and on the way {id, progress}, and
// for a preview {id, frames, track} and {id, pregap} (worker.js).

/**
 * A message as the desktop's message box shows it.
 * @typedef {{title: string, prompt: string}} Message
 */

/**
 * A picked file: its path from the picked folder's own name on
 * ("Files/0.bmp"), and the file.
 * @typedef {{path: string, file: File}} Entry
 */

/**
 * How the tracks are made, as the page's settings say.
 * @typedef {object} Settings
 * @property {'pad' | 'crop' | 'stretch'} fit
 * @property {'ordered' | 'diffusion' | 'none'} dither
 * @property {'triangular' | 'shaped' | 'none'} audioDither
 * @property {number | null} loudness  LUFS to match, or null to keep the source's levels
 * @property {boolean} pregap
 * @property {File | null} song  the song that plays on across the tracks that give no sound of their own
 */

/**
 * A Files folder the page holds under `key`: its entries go to the worker
 * once, when it is added, and again (`entries`) only once the worker has
 * let them go.
 * @typedef {{kind: 'files', key: number, name: string, entries: Entry[] | null, frames: number}} FilesSource
 */
/**
 * A part of a video: `frames` frames from `start` on, in a player's
 * seconds, made with its own settings `own` over the disc's, as a disc
 * list names them ({fit: 'crop', crop: 'top', audio: 'none'}), and the
 * file its sound comes from when `own.audio` names one.
 * `song` says where the song across the tracks plays from on it, in
 * seconds of the song, for how long all its tracks play it, and whether
 * it is its first or last track.
 * @typedef {{from: number, seconds: number, first: boolean, last: boolean}} SongPart
 * @typedef {{kind: 'video', name: string, file: File, start: number, frames: number, own: Record<string, string>, audioFile?: File | null, song?: SongPart | null}} VideoSource
 */

/**
 * How a video's track is made, its own settings over the disc's: `crop`
 * and `levels` as a list names them, `silent` when its sound is silence.
 * @typedef {object} MadeSettings
 * @property {'pad' | 'crop' | 'stretch'} fit
 * @property {string} crop
 * @property {string} levels
 * @property {boolean} sharpen
 * @property {'ordered' | 'diffusion' | 'none'} dither
 * @property {'triangular' | 'shaped' | 'none'} audioDither
 * @property {number | null} loudness
 * @property {boolean} silent
 * @property {boolean} soundFile  its sound is another file's
 * @property {boolean} fade  its sound fades in and out at its ends
 */

/**
 * A video a disc list names: the part of it from `start`, `duration`
 * seconds long (null: to its end), its own settings, and its line.
 * @typedef {{path: string, start: number, duration: number | null, own: Record<string, string>, line: string}} ListedVideo
 * The song a list plays across its tracks, or null.
 * @typedef {string | null} ListedSong
 */

/**
 * The plan as a disc list: each video's part and own settings, and the
 * disc's settings they are made over.
 * @typedef {{videos: {path: string, start: number, duration: number | null, own: Record<string, string>}[], settings: Settings, across: string}} ListToWrite
 */
/**
 * What a track is made from.
 * @typedef {FilesSource | VideoSource} Source
 */
/**
 * What a preview plays: tracks to be made, track files, the pregap's
 * silence between them, and a disc's folder (its tracks in order).
 * @typedef {Source | {kind: 'bin', name: string, file: File} | {kind: 'pregap'} | {kind: 'folder', name: string, entries: Entry[]}} PreviewItem
 */

/**
 * A part to plan: a Files folder's frames, or a video's part (`duration`
 * null: to its end) of pictures from `picturesStart` to `picturesEnd`,
 * in a player's seconds.
 * `across`: whether it plays the song across the tracks.
 * @typedef {{kind: 'files', frames: number} | {kind: 'video', picturesStart: number, picturesEnd: number, start: number, duration: number | null, across: boolean}} PlanPart
 */

/**
 * A track of a plan, as the core plans it; `part` is the part of a video
 * it takes ("0:00.00-2:00.00"), "" for a Files folder's, and `start`
 * where a video's part starts (its first frame's time).
 * @typedef {object} PlannedTrack
 * @property {number} number
 * @property {string} name
 * @property {number} frames
 * @property {number} kilobytes
 * @property {number} room_left
 * @property {boolean} dropped
 * @property {boolean} too_short
 * @property {string} playing
 * @property {string} part
 * @property {number} start
 * @property {number | null} song_from  where the song across the tracks starts on it, in seconds of the song; null when it plays none
 */
/**
 * @typedef {object} Plan
 * @property {boolean} fits
 * @property {number} kilobytes_over
 * @property {boolean} too_many_tracks
 * @property {number} share
 * @property {number} most_tracks
 * @property {number} shortest_frames
 * @property {number} shortest_seconds
 * @property {PlannedTrack[]} tracks
 * @property {number} song_seconds  how long the song across the tracks plays over them all
 */

/**
 * The disc's numbers and names, from the core (razi_format).
 * @typedef {object} Format
 * @property {number} frames_per_second
 * @property {number} frame_bytes
 * @property {number} closing_run_bytes
 * @property {number} audio_bytes_per_frame
 * @property {number} sample_rate
 * @property {number} frame_width
 * @property {number} frame_height
 * @property {number} picture_bytes
 * @property {number} level_grey  the grey of level 1: level L shows as L times it
 * @property {number} silent_byte
 * @property {number} header_marker
 * @property {number} pregap_seconds
 * @property {number} most_part_frames
 * @property {string} audio_file
 * @property {string} cue_sheet
 * @property {Message} out_of_memory
 */

/**
 * How far the worker has read a Files folder's images ahead.
 * @typedef {{state: 'reading' | 'read' | 'partly', read: number, of: number}} ReadingState
 */

/**
 * How far a track's making is: measuring its sound's loudness, or
 * writing; `share` from 0 to 1. 'held back': the loudness asked for,
 * `target`, is not reached, its peaks leaving no room: the sound `reaches`
 * so many LUFS.
 * @typedef {{phase: 'loudness' | 'writing' | 'held back', share: number, reaches?: number, target?: number}} TrackProgress
 */

/**
 * Where a disc is written: a folder of the user's, or a zip streamed to
 * the page's service worker through `port`.
 * @typedef {{kind: 'folder', folder: FileSystemDirectoryHandle} | {kind: 'zip', port: MessagePort}} TargetRequest
 */

/**
 * How far a write is: of the whole disc `done` from 0 to 1, and of the
 * track being made, track `track` of `tracks`, named `name`, from `source`.
 * @typedef {{track?: number, tracks?: number, name?: string, source?: string, step?: TrackProgress, done: number, finished?: boolean}} WriteProgress
 */

/**
 * One frame of a preview: its picture's levels and its audio bytes.
 * @typedef {{levels: Uint8Array, audio: Uint8Array}} PreviewFrame
 */

/**
 * The operations the worker does: for each, the fields of its request,
 * what it answers, and what it tells on the way.
 * @typedef {object} Operations
 * @property {{fields: {}, answer: Format, progress: never}} format
 * @property {{fields: {text: string}, answer: number | null, progress: never}} parse-time
 * @property {{fields: {parts: PlanPart[], tracksPresent: number, kilobytesPresent: number, fit: 'refuse' | 'shorten' | 'drop'}, answer: Plan, progress: never}} plan
 * @property {{fields: {key: number, entries: Entry[]}, answer: {}, progress: {reading?: ReadingState, refused?: Message}}} read-ahead
 * @property {{fields: {key: number}, answer: {frames: number, images: number, audio: {name: string, size: number} | null}, progress: never}} check-files
 * @property {{fields: {file: File}, answer: {seconds: number, picturesStart: number, picturesEnd: number, codec: string, silentFor: string | null, interlaced: boolean}, progress: never}} probe-video
 * @property {{fields: {tracks: Source[], settings: Settings, target: TargetRequest, present?: {tracks: number, kilobytes: number}}, answer: {names: string[], filler: string, kilobytes: number, notes: string[]}, progress: WriteProgress}} write
 * @property {{fields: {folder: FileSystemDirectoryHandle}, answer: {tracks: string[], kilobytes: number}, progress: never}} scan-folder
 * @property {{fields: {entries: Entry[], path: string}, answer: {ok: boolean, lines: string[], error: string}, progress: never}} inspect
 * @property {{fields: {items: PreviewItem[], settings: Settings}, answer: {stopped: boolean}, progress: {played?: string, making?: string, step?: TrackProgress}}} preview
 * @property {{fields: {text: string, name: string}, answer: {videos: ListedVideo[], across: ListedSong}, progress: never}} list-read
 * @property {{fields: ListToWrite, answer: string, progress: never}} list-write
 * @property {{fields: {}, answer: {names: string[], values: Record<string, string[]>}, progress: never}} list-settings
 * @property {{fields: {settings: Settings, own: Record<string, string>, name: string}, answer: Record<string, string>, progress: never}} settings-of
 */

/**
 * The name of an operation.
 * @typedef {keyof Operations} Operation
 */

/**
 * What the page tells the worker without waiting for an answer: more
 * frames a preview may send, the end of a preview, and a Files folder
 * removed from the page.
 * @typedef {{op: 'preview-credit', preview: number, credit: number} | {op: 'preview-stop', preview: number} | {op: 'forget-ahead', key: number}} SideMessage
 */

/**
 * What the worker sends the page.
 * @typedef {{id: number, done: unknown} | {id: number, failed: Message} | {id: number, progress: unknown} | {id: number, frames: PreviewFrame[], track: string} | {id: number, pregap: number}} Answer
 */

export {};
