/**
 * Speed of the statistics page on a large household (run after "npm run build"): the service
 * holds ZV_BENCH_BOOKINGS bookings (default 100,000) over 5 accounts; each run changes one
 * filter and times until all three charts have been drawn anew (the frame after the page has
 * created them). Prints figures only; the goal is in the README.
 */
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Api, Backend, Browser, openPage } from '../tests/browser/harness';

const RUNS = Number(process.env.ZV_BENCH_RUNS ?? 15);
const BOOKINGS = Number(process.env.ZV_BENCH_BOOKINGS ?? 100_000);
const PIN = '0000-bench';

function median(values: number[]): number {
	const sorted = [...values].sort((a, b) => a - b);
	const mid = Math.floor(sorted.length / 2);
	return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

/** The filters a run changes, each between two values, as a user would click through them. */
const FILTERS: { label: string; select: string; values: [string, string] }[] = [
	{ label: 'Richtung', select: 'Richtung', values: ['in', 'out'] },
	{ label: 'Jahr', select: 'Jahr', values: ['2025', String(new Date().getFullYear())] },
	{ label: 'Zeitraum', select: 'Zeitraum', values: ['730', '180'] },
	{ label: 'Bereich', select: 'Bereich', values: ['business', 'both'] }
];

async function main() {
	const dataDir = mkdtempSync(join(tmpdir(), 'zv-bench-stats-'));
	let backend: Backend | undefined;
	let browser: Browser | undefined;
	try {
		const started = performance.now();
		const seed = spawnSync(
			'/usr/bin/python3',
			[fileURLToPath(new URL('seed_bookings.py', import.meta.url)), dataDir, PIN, String(BOOKINGS)],
			{ encoding: 'utf8', env: { ...process.env, PYTHONDONTWRITEBYTECODE: '1' } }
		);
		if (seed.status !== 0) throw new Error(`seeding failed:\n${seed.stderr}`);
		console.log(
			`Service data: ${seed.stdout.trim()}, prepared in ${((performance.now() - started) / 1000).toFixed(1)} s`
		);

		backend = await Backend.start({ dataDir });
		browser = await Browser.launch();
		const context = await browser.newContext();
		await Api.of(context, backend).login(PIN);
		const { page } = await openPage(context);
		await page.goto(backend.url('/dashboard/statistics'));
		await page.waitForFunction(
			() => Number(document.querySelector('.statistics')?.getAttribute('data-drawn')) > 0
		);

		console.log(`Statistics page, filter change to three charts drawn, ${RUNS} runs each:`);
		const all: number[] = [];
		const allService: number[] = [];
		for (const filter of FILTERS) {
			const times: number[] = [];
			const service: number[] = [];
			for (let run = 0; run < RUNS; run++) {
				const value = filter.values[run % 2];
				const [total, answered] = await page.evaluate(
					([label, next]) =>
						new Promise<[number, number]>((resolve) => {
							const root = document.querySelector('.statistics')!;
							const select = document.querySelector<HTMLSelectElement>(
								`select[aria-label="${label}"]`
							)!;
							const before = Number(root.getAttribute('data-drawn'));
							const observer = new MutationObserver(() => {
								if (Number(root.getAttribute('data-drawn')) <= before) return;
								observer.disconnect();
								requestAnimationFrame(() => {
									const end = performance.now();
									// When the last of the four answers had arrived.
									const answered = Math.max(
										...performance
											.getEntriesByType('resource')
											.filter((e) => e.name.includes('/api/reports/') && e.startTime >= start)
											.map((e) => (e as PerformanceResourceTiming).responseEnd)
									);
									resolve([end - start, answered - start]);
								});
							});
							observer.observe(root, { attributes: true, attributeFilter: ['data-drawn'] });
							const start = performance.now();
							select.value = next;
							select.dispatchEvent(new Event('change', { bubbles: true }));
						}),
					[filter.select, value] as const
				);
				times.push(total);
				service.push(answered);
			}
			all.push(...times);
			allService.push(...service);
			console.log(
				`  ${filter.label.padEnd(9)} median ${median(times).toFixed(1)} ms, ` +
					`min ${Math.min(...times).toFixed(1)} ms, max ${Math.max(...times).toFixed(1)} ms; ` +
					`all four answers in: median ${median(service).toFixed(1)} ms`
			);
		}
		console.log(
			`  all       median ${median(all).toFixed(1)} ms, max ${Math.max(...all).toFixed(1)} ms ` +
				`(goal: under 300 ms); all four answers in: median ${median(allService).toFixed(1)} ms`
		);
	} finally {
		try {
			await browser?.close();
		} finally {
			await backend?.stop();
			rmSync(dataDir, { recursive: true, force: true });
		}
	}
}

main().catch((error: unknown) => {
	console.error(error);
	process.exit(1);
});
