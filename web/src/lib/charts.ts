import type { Chart as ChartType } from 'chart.js';

let loading: Promise<typeof ChartType> | undefined;

/**
 * Chart.js, loaded on first use: only pages that draw charts pay for it, and every one of them
 * shares the one module.
 */
export function loadChart(): Promise<typeof ChartType> {
	loading ??= import('chart.js/auto').then((module) => module.Chart);
	return loading;
}
