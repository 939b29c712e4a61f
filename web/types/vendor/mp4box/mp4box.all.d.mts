// The MP4 demuxer the site ships as vendor/mp4box/mp4box.all.mjs
// (scripts/build-web copies it from npm's mp4box): its own types.
export * from 'mp4box';
