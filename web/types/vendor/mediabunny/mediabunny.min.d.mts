// The demuxer the site ships as vendor/mediabunny/mediabunny.min.mjs
// (scripts/build-web copies it from npm's mediabunny): its own types.
export * from 'mediabunny';
