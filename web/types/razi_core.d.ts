// The core in WebAssembly as emscripten builds it (razi_core.js, from
// web/web_api.h and web/CMakeLists.txt): the functions of web_api.h, which
// take pointers into its memory and handles, and what the worker takes of
// emscripten's runtime.

/** An address in the core's memory. */
export type Pointer = number;
/** A handle the core gave, 0 for none. */
export type Handle = number;

/** A node of emscripten's file system, as the worker looks at it. */
export interface FsNode {
  size: number;
  contents: Blob;
}
export interface FsStream {
  node: FsNode;
}
export interface StreamOps {
  read(stream: FsStream, buffer: Uint8Array, offset: number, length: number, position: number): number;
}
export interface LookupOptions {
  parent?: boolean;
  follow?: boolean;
  follow_mount?: boolean;
  recurse_count?: number;
}
export interface Lookup {
  path: string;
  node: unknown;
}
export interface FileSystem {
  mkdir(path: string): void;
  mount(type: unknown, options: { blobs: { name: string; data: Blob }[] }, point: string): void;
  unmount(point: string): void;
  lookupPath(path: string, options?: LookupOptions): Lookup;
}
export interface WorkerFs {
  stream_ops: StreamOps;
}

export interface RaziCore {
  HEAPU8: Uint8Array;
  FS: FileSystem;
  WORKERFS: WorkerFs;
  UTF8ToString(pointer: Pointer): string;
  stringToUTF8(text: string, pointer: Pointer, size: number): void;
  lengthBytesUTF8(text: string): number;
  _malloc(size: number): Pointer;
  _free(pointer: Pointer): void;

  _razi_result(): Pointer;
  _razi_close(handle: Handle): void;
  _razi_format(): Pointer;
  _razi_parse_time(text: Pointer): number;
  _razi_part_frames(seconds: number, start: number, duration: number): number;
  _razi_part_text(start: number, frames: number): Pointer;
  _razi_counted_kilobytes(bytes: number): number;
  _razi_track_name(number: number): Pointer;
  _razi_image_number(name: Pointer): number;
  _razi_track_number(name: Pointer): number;
  _razi_same_name(a: Pointer, b: Pointer): number;
  _razi_files_open(folder: Pointer): Handle;
  _razi_files_take(handle: Handle, out: Pointer, maxFrames: number): number;
  _razi_pushed_open(mostFrames: number, dither: Pointer): Handle;
  _razi_pushed_picture(handle: Handle, grey: Pointer): void;
  _razi_pushed_sound(handle: Handle, samples: Pointer, count: number): void;
  _razi_pushed_take(handle: Handle, out: Pointer, maxFrames: number, finishing: number): number;
  _razi_fit_picture(luma: Pointer, width: number, height: number, stride: number, limitedRange: number, fit: Pointer, grey: Pointer): number;
  _razi_fit_luma(luma: Pointer, width: number, height: number, stride: number, bits: number, limitedRange: number, pixelWidth: number, pixelHeight: number, turns: number, oneField: number, fit: Pointer, grey: Pointer): number;
  _razi_video_part(picturesStart: number, picturesEnd: number, start: number, duration: number): Pointer;
  _razi_check_frame_image(head: Pointer, got: number, size: number, path: Pointer): number;
  _razi_meter_open(rate: number, channels: number): Handle;
  _razi_meter_add(handle: Handle, samples: Pointer, moments: number): void;
  _razi_meter_figures(handle: Handle, target: number): Pointer;
  _razi_sound_open(rate: number, channels: number, gainDb: number, dither: Pointer): Handle;
  _razi_sound_add(handle: Handle, samples: Pointer, moments: number): number;
  _razi_sound_finish(handle: Handle): number;
  _razi_sound_take(handle: Handle, out: Pointer, max: number): number;
  _razi_plan(frames: Pointer, count: number, tracksPresent: number, kilobytesPresent: number, fit: Pointer): Pointer;
  _razi_cue_sheet(files: number, pregap: number): Pointer;
  _razi_filler_length(kilobytes: number): number;
  _razi_track_length(frames: number): number;
  _razi_track_kilobytes(frames: number): number;
  _razi_playing_time(frames: number): Pointer;
  _razi_read_frame(bytes: Pointer, frame: number, levels: Pointer, audio: Pointer): number;
  _razi_inspect(path: Pointer): number;
  _razi_scan_disc(folder: Pointer): number;
  _razi_disc_tracks(folder: Pointer, pregap: number): number;
  _razi_picture_open(fit: Pointer, crop: Pointer, levels: Pointer, sharpen: number): Handle;
  _razi_picture_luma(handle: Handle, luma: Pointer, width: number, height: number, stride: number, bits: number, limitedRange: number, pixelWidth: number, pixelHeight: number, turns: number, oneField: number, grey: Pointer): number;
  _razi_picture_adjust(handle: Handle, grey: Pointer, width: number, height: number, pixelWidth: number, pixelHeight: number, turns: number, oneField: number, restart: number): number;
  _razi_list_read(text: Pointer, name: Pointer): number;
  _razi_list_settings(): Pointer;
  _razi_list_open(): Handle;
  _razi_list_track(handle: Handle, path: Pointer, start: number, duration: number): number;
  _razi_list_picture(handle: Handle, path: Pointer, duration: number): number;
  _razi_list_setting(handle: Handle, name: Pointer, value: Pointer): number;
  _razi_list_across(handle: Handle, song: Pointer): void;
  _razi_list_text(handle: Handle): Pointer;
  _razi_list_made_with(handle: Handle, disc: Handle): number;
  _razi_track_settings(disc: Handle, own: Handle): Pointer;
  _razi_pushed_fades(handle: Handle, fadeIn: number, fadeOut: number): void;
  _razi_song_starts(frames: Pointer, count: number, starts: Pointer): number;
}

export default function createRaziCore(): Promise<RaziCore>;
