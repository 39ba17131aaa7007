#!/usr/bin/env node
// A line's PLC as the station sees it: an OPC UA server (SecurityPolicy None, anonymous)
// with the line's tags in namespace 1, all 16-bit integers as a PLC's words are:
//
//   LINE.DSR        station ready, written by the station ("1" ready, "0" busy)
//   LINE.DTR        data ready, raised here, cleared by the station's acknowledgement
//   LINE.Data[0..31] one character code of the box's reading string each
//
// When the station raises DSR and no box is pending, the next box's codes are written and
// DTR raised; the box counts as taken when the station clears DTR.
//
//   node plc.js --endpoint opc.tcp://127.0.0.1:PORT [--line Line1] [--pki DIR]
//               [--shape words|array|numeric] [--box TEXT]... [--count N] [--interval MS]
//
// --shape says how the tags are laid out: "words" (the default) as above, one node per
// data word with the string id "LINE.Data[i]"; "array" with the data words as one Int16[32]
// node "LINE.Data"; "numeric" as "array" but with numeric ids: DSR i=5001, DTR i=5002,
// Data i=5003. --line may hold any Unicode text ("Balança").
// --box gives the boxes in turn (repeated from the first after the last); --count is how
// many boxes to feed in all (default: one of each --box; 0: no limit); --interval is the
// pause before each box after the first. Lines on standard input: "box TEXT" queues one
// more box, "set TAG VALUE" writes a tag as the PLC would (TAG: DSR, DTR or Data[i]; to try
// a station on words no box has), "refuse TAG [N]" refuses the station's next N writes of
// TAG (DSR or DTR; N 1 unless given), "quit" stops. Standard output says
// "listening URL", "box N TEXT", "refused TAG VALUE", and "taken N MS" with the time in
// milliseconds from raising DTR for the box to seeing it cleared.
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { OPCUAServer } = require("node-opcua-server");
const { OPCUACertificateManager } = require("node-opcua-certificate-manager");
const { SecurityPolicy, MessageSecurityMode } = require("node-opcua-secure-channel");
const { StatusCodes } = require("node-opcua-status-code");
const { Variant, DataType, VariantArrayType } = require("node-opcua-variant");

const DATA_ITEMS = 32;
const SHAPES = ["words", "array", "numeric"];
const NUMERIC_IDS = { DSR: 5001, DTR: 5002, Data: 5003 };

function parseArguments(argv) {
    const options = { line: "Line1", shape: "words", boxes: [], count: undefined, interval: 0, endpoint: "", pki: "" };
    for (let i = 0; i < argv.length; i++) {
        const value = () => {
            if (i + 1 >= argv.length) throw new Error(`${argv[i]} needs a value`);
            return argv[++i];
        };
        switch (argv[i]) {
            case "--endpoint": options.endpoint = value(); break;
            case "--line": options.line = value(); break;
            case "--pki": options.pki = value(); break;
            case "--shape": options.shape = value(); break;
            case "--box": options.boxes.push(value()); break;
            case "--count": options.count = Number.parseInt(value(), 10); break;
            case "--interval": options.interval = Number.parseInt(value(), 10); break;
            default: throw new Error(`unknown argument ${argv[i]}`);
        }
    }
    const match = /^opc\.tcp:\/\/([^:/]+):(\d+)\/?$/.exec(options.endpoint);
    if (!match) throw new Error("--endpoint opc.tcp://HOST:PORT is required");
    options.host = match[1];
    options.port = Number.parseInt(match[2], 10);
    if (!SHAPES.includes(options.shape)) throw new Error(`--shape is one of ${SHAPES.join(", ")}`);
    if (options.count === undefined) options.count = options.boxes.length;
    if (!Number.isInteger(options.count) || options.count < 0) throw new Error("--count must be 0 or more");
    if (!Number.isInteger(options.interval) || options.interval < 0) throw new Error("--interval must be 0 or more");
    for (const box of options.boxes) checkBox(box);
    if (!options.pki) options.pki = path.join(os.tmpdir(), "korva-plc-pki");
    return options;
}

function checkBox(text) {
    if (text.length === 0 || text.length > DATA_ITEMS) throw new Error(`a box has 1 to ${DATA_ITEMS} characters: "${text}"`);
}

async function certificateManager(folder) {
    fs.mkdirSync(folder, { recursive: true });
    const manager = new OPCUACertificateManager({ rootFolder: folder, automaticallyAcceptUnknownCertificate: true });
    await manager.initialize();
    return manager;
}

class Line {
    constructor(options) {
        this.options = options;
        this.queue = [];
        this.fed = 0;
        this.next = 0;
        this.pending = 0;    // number of the box waiting for its acknowledgement, 0 when none
        this.lastFeed = 0;
        this.raisedAt = 0n;  // when DTR was raised for the pending box (ns)
        this.refusals = { DSR: 0, DTR: 0 };
        this.timer = null;
        this.words = { DSR: 0, DTR: 0 };
        this.data = new Array(DATA_ITEMS).fill(0);
    }

    addTags(namespace, parent) {
        const { line, shape } = this.options;
        const nodeId = (name) => (shape === "numeric" ? `i=${NUMERIC_IDS[name]}` : `s=${line}.${name}`);
        const variable = (name, extra) =>
            namespace.addVariable({
                componentOf: parent,
                browseName: name,
                nodeId: nodeId(name),
                dataType: "Int16",
                minimumSamplingInterval: 100,
                accessLevel: "CurrentRead | CurrentWrite",
                userAccessLevel: "CurrentRead | CurrentWrite",
                ...extra,
            });
        const word = (name, get, set) =>
            variable(name, {
                value: {
                    get: () => new Variant({ dataType: DataType.Int16, value: get() }),
                    set: (variant) => set(Number(variant.value)),
                },
            });
        const flag = (name) =>
            word(name, () => this.words[name], (v) => {
                if (this.refusals[name] > 0) {
                    this.refusals[name]--;
                    console.log(`refused ${name} ${v}`);
                    return StatusCodes.BadUserAccessDenied;
                }
                this.words[name] = v;
                this.step();
                return StatusCodes.Good;
            });
        flag("DSR");
        flag("DTR");
        if (shape === "words") {
            for (let i = 0; i < DATA_ITEMS; i++)
                word(`Data[${i}]`, () => this.data[i], (v) => { this.data[i] = v; return StatusCodes.Good; });
            return;
        }
        // the PLC's word array as one node; a station reads its words through index ranges
        variable("Data", {
            valueRank: 1,
            arrayDimensions: [DATA_ITEMS],
            accessLevel: "CurrentRead",
            userAccessLevel: "CurrentRead",
            value: {
                get: () => new Variant({ dataType: DataType.Int16, arrayType: VariantArrayType.Array, value: Int16Array.from(this.data) }),
            },
        });
    }

    nextBox() {
        if (this.queue.length > 0) return this.queue.shift();
        const { boxes, count } = this.options;
        if (boxes.length === 0 || (count !== 0 && this.next >= count)) return null;
        return boxes[this.next++ % boxes.length];
    }

    // Runs after every write of the station and when a paused box is due.
    step() {
        if (this.pending && this.words.DTR === 0) {
            const ms = Number(process.hrtime.bigint() - this.raisedAt) / 1e6;
            console.log(`taken ${this.pending} ${ms.toFixed(3)}`);
            this.pending = 0;
        }
        if (this.pending || this.words.DSR !== 1 || this.timer) return;
        const wait = this.fed === 0 ? 0 : this.lastFeed + this.options.interval - Date.now();
        if (wait > 0) {
            this.timer = setTimeout(() => { this.timer = null; this.step(); }, wait);
            return;
        }
        const box = this.nextBox();
        if (box === null) return;
        for (let i = 0; i < DATA_ITEMS; i++) this.data[i] = i < box.length ? box.charCodeAt(i) : 0;
        this.pending = ++this.fed;
        this.lastFeed = Date.now();
        this.words.DTR = 1;
        this.raisedAt = process.hrtime.bigint();
        console.log(`box ${this.pending} ${box}`);
    }

    set(tag, text) {
        const value = Number.parseInt(text, 10);
        const data = /^Data\[(\d+)\]$/.exec(tag);
        if (!Number.isInteger(value) || value < -32768 || value > 32767) throw new Error(`not a 16-bit word: ${text}`);
        if (tag in this.words) this.words[tag] = value;
        else if (data && Number(data[1]) < DATA_ITEMS) this.data[Number(data[1])] = value;
        else throw new Error(`no tag ${tag}`);
        this.step();
    }

    refuse(tag, text) {
        const count = text === undefined ? 1 : Number.parseInt(text, 10);
        if (!(tag in this.refusals)) throw new Error(`no tag ${tag} to refuse`);
        if (!Number.isInteger(count) || count < 0) throw new Error(`not a count: ${text}`);
        this.refusals[tag] = count;
    }

    get(tag) {
        const data = /^Data\[(\d+)\]$/.exec(tag);
        if (tag in this.words) return this.words[tag];
        if (data && Number(data[1]) < DATA_ITEMS) return this.data[Number(data[1])];
        throw new Error(`no tag ${tag}`);
    }

    queueBox(text) {
        checkBox(text);
        this.queue.push(text);
        this.step();
    }
}

async function main() {
    const options = parseArguments(process.argv.slice(2));
    const line = new Line(options);
    const server = new OPCUAServer({
        hostname: options.host,
        port: options.port,
        securityPolicies: [SecurityPolicy.None],
        securityModes: [MessageSecurityMode.None],
        allowAnonymous: true,
        serverCertificateManager: await certificateManager(path.join(options.pki, "server")),
        userCertificateManager: await certificateManager(path.join(options.pki, "user")),
        buildInfo: { productName: "Korva line PLC simulator" },
    });
    await server.initialize();
    const namespace = server.engine.addressSpace.getOwnNamespace();
    const folder = namespace.addObject({ organizedBy: server.engine.addressSpace.rootFolder.objects, browseName: options.line });
    line.addTags(namespace, folder);
    await server.start();
    console.log(`listening opc.tcp://${options.host}:${options.port}`);

    const stop = async () => {
        await server.shutdown(0);
        process.exit(0);
    };
    process.on("SIGTERM", stop);
    process.on("SIGINT", stop);
    let buffered = "";
    process.stdin.setEncoding("utf8");
    process.stdin.on("data", (chunk) => {
        buffered += chunk;
        let end;
        while ((end = buffered.indexOf("\n")) >= 0) {
            const command = buffered.slice(0, end).replace(/\r$/, "");
            buffered = buffered.slice(end + 1);
            try {
                if (command.startsWith("box ")) line.queueBox(command.slice(4));
                else if (command.startsWith("set ")) line.set(...command.slice(4).split(" ", 2));
                else if (command.startsWith("refuse ")) line.refuse(...command.slice(7).split(" ", 2));
                else if (command.startsWith("get ")) console.log(`value ${command.slice(4)} ${line.get(command.slice(4))}`);
                else if (command === "quit") stop();
                else if (command !== "") console.error(`unknown command: ${command}`);
            } catch (error) {
                console.error(error.message);
            }
        }
    });
}

main().catch((error) => {
    console.error(error.message);
    process.exit(1);
});
