#!/usr/bin/env node
// A ZPL label as a PNG picture: node render.js LABEL.prn OUT.png [WIDTH_MM HEIGHT_MM]
// The renderer (zpl-renderer-js, pinned in the lock file) draws the label at 8 dots per
// millimetre, the demo printers' resolution: 4 x 8 inches unless a size is given.
"use strict";

const fs = require("node:fs");
const { ready } = require("zpl-renderer-js");

async function main() {
    const [input, output, width, height] = process.argv.slice(2);
    if (!input || !output) throw new Error("usage: render.js LABEL.prn OUT.png [WIDTH_MM HEIGHT_MM]");
    // ^CI28 says the label's bytes are UTF-8; without it they are the printer's 8-bit set
    const bytes = fs.readFileSync(input);
    const zpl = bytes.toString(bytes.includes("^CI28") ? "utf8" : "latin1");
    const { api } = await ready;
    const size = width && height ? [Number(width), Number(height), 8] : [];
    const png = await api.zplToBase64Async(zpl, ...size);
    fs.writeFileSync(output, Buffer.from(png, "base64"));
}

main().then(() => process.exit(0), (error) => {
    console.error(error.message || String(error));
    process.exit(1);
});
