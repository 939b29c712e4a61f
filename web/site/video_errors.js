// What the page says of a video it cannot use, in its own words: the
// reason, and what to do instead.

/** A video the page cannot use: its message says why, and what to do. */
export class VideoError extends Error {}

export const READ_BY_RAZI = 'make the disc from it with razi disc on a computer, which reads every file ffmpeg reads';
export const NOT_A_VIDEO = `it is not a video file this page can read (MP4, MOV, M4V, WebM, Matroska, Ogg or MPEG-TS): ${READ_BY_RAZI}`;
export const DAMAGED = `its index cannot be read: the file is damaged or cut short. Play it in a player to see; copy it again, or ${READ_BY_RAZI}`;
export const NO_PICTURES = 'it holds no pictures: add a video, or put this sound under pictures with razi disc --audio on a computer';

// The codecs' names as people know them, by their short names.
/** @type {Record<string, string>} */
const CODEC_NAMES = { avc: 'H.264', avc1: 'H.264', avc3: 'H.264', hevc: 'HEVC (H.265)', hvc1: 'HEVC (H.265)', hev1: 'HEVC (H.265)',
  vp8: 'VP8', vp9: 'VP9', vp08: 'VP8', vp09: 'VP9', av1: 'AV1', av01: 'AV1', aac: 'AAC', mp4a: 'AAC', opus: 'Opus', Opus: 'Opus',
  mp3: 'MP3', vorbis: 'Vorbis', flac: 'FLAC', fLaC: 'FLAC', ac3: 'AC-3', 'ac-3': 'AC-3', eac3: 'E-AC-3', 'ec-3': 'E-AC-3' };

/** @param {string | null | undefined} codec a short name, or a codec string (its first part counts) */
export function codecName(codec) {
  if (!codec) return 'an unknown codec';
  return CODEC_NAMES[codec] || CODEC_NAMES[codec.split('.')[0]] || codec;
}

/**
 * Why a video whose pictures this browser cannot decode is refused, and
 * what to do instead.
 * @param {string | null | undefined} codec
 */
export function cannotDecode(codec) {
  const name = codecName(codec);
  const browsers = name.startsWith('HEVC') ? ' or open this page in a browser that decodes HEVC (Safari, or Chrome and Edge on Windows and macOS)' : '';
  return `this browser cannot decode its pictures (${name}): make the disc from it with razi disc on a computer${browsers}`;
}
