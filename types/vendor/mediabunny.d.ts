// The page imports mediabunny as /vendor/mediabunny.js, the package's bundle packed
// into the binary at build time; its types are the package's own.
export * from 'mediabunny';
