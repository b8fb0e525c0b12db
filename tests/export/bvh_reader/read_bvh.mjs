// Reads a BVH file with three's BVH loader and prints what it made of it, one
// record per line, for the export tests to compare with the file:
//   bone <name>                      each joint, in the loader's order
//   endsites <count>
//   frames <count> <duration>
//   key <bone> <frame> px py pz qx qy qz qw
// Exits non-zero when the loader refuses the file.
import { readFileSync } from 'node:fs';
import { BVHLoader } from 'three/examples/jsm/loaders/BVHLoader.js';

const path = process.argv[2];
if (!path) {
    console.error('usage: node read_bvh.mjs <file.bvh>');
    process.exit(2);
}

let result;
try {
    result = new BVHLoader().parse(readFileSync(path, 'utf8'));
} catch (error) {
    console.error(`refused: ${error.message ?? error}`);
    process.exit(1);
}

const { skeleton, clip } = result;
const lines = [];
let endSites = 0;
for (const bone of skeleton.bones) {
    if (bone.name === 'ENDSITE') ++endSites;
    else lines.push(`bone ${bone.name}`);
}
lines.push(`endsites ${endSites}`);

const tracks = new Map(clip.tracks.map((track) => [track.name, track]));
const first = clip.tracks[0];
const frameCount = first ? first.times.length : 0;
lines.push(`frames ${frameCount} ${clip.duration}`);

for (const bone of skeleton.bones) {
    if (bone.name === 'ENDSITE') continue;
    const position = tracks.get(`${bone.name}.position`);
    const rotation = tracks.get(`${bone.name}.quaternion`);
    if (!position || !rotation) {
        console.error(`refused: no tracks for ${bone.name}`);
        process.exit(1);
    }
    for (let f = 0; f < position.times.length; ++f) {
        const p = position.values.slice(3 * f, 3 * f + 3);
        const q = rotation.values.slice(4 * f, 4 * f + 4);
        lines.push(`key ${bone.name} ${f} ${[...p, ...q].join(' ')}`);
    }
}
process.stdout.write(lines.join('\n') + '\n');
