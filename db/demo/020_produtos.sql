SET client_min_messages = warning;

-- Demo products and pre-labels. Loading again puts every demo pre-label back in its
-- unweighed state (boxes the station recorded on them are kept, see 040).
BEGIN;

INSERT INTO korva_ven.produto (
    sequencial_produto, codigo_produto, descricao, ativo, tara_producao, peso_bruto,
    peso_liquido, permite_peso_padrao, tipo_peso_padrao, variacao_peso_padrao_minimo,
    variacao_peso_padrao_maximo, tipo_classificacao, utiliza_gancheira, tara_gancheira,
    tara_carretilha, quantidade_embalagem, dias_validade, calcula_validade_sobre,
    imprime_validade, dias_congelamento)
VALUES
    (1, '1001', 'PICANHA BOVINA RESFRIADA CX', 1, 0, 20, 19.5, 0, NULL, NULL,
     NULL, NULL, 0, NULL, NULL, 12, 60, 'E', 1, NULL),
    -- a packing tare of its own: the day's list shows it instead of the box's tare
    (2, '1002', 'CONTRA FILÉ BOVINO RESFRIADO CX', 1, 0.5, 25, 24.5, 0, NULL, NULL,
     NULL, NULL, 0, NULL, NULL, 10, 60, 'E', 1, NULL),
    (3, '2001', 'ALCATRA BOVINA CONGELADA CX', 1, 0, 18, 17.5, 0, NULL, NULL,
     NULL, NULL, 0, NULL, NULL, 8, 365, 'E', 1, 30),
    -- sold by standard weight: 20 kg, accepted from 19.75 to 20.5 kg
    (4, '2002', 'COSTELA BOVINA CONGELADA CX', 1, 0, 22, 20, 1, 'V', 0.25,
     0.5, NULL, 0, NULL, NULL, 6, 365, 'E', 1, 30)
ON CONFLICT (sequencial_produto) DO UPDATE SET (
    codigo_produto, descricao, ativo, tara_producao, peso_bruto,
    peso_liquido, permite_peso_padrao, tipo_peso_padrao, variacao_peso_padrao_minimo,
    variacao_peso_padrao_maximo, tipo_classificacao, utiliza_gancheira, tara_gancheira,
    tara_carretilha, quantidade_embalagem, dias_validade, calcula_validade_sobre,
    imprime_validade, dias_congelamento)
= (
    EXCLUDED.codigo_produto, EXCLUDED.descricao, EXCLUDED.ativo, EXCLUDED.tara_producao,
    EXCLUDED.peso_bruto, EXCLUDED.peso_liquido, EXCLUDED.permite_peso_padrao,
    EXCLUDED.tipo_peso_padrao, EXCLUDED.variacao_peso_padrao_minimo,
    EXCLUDED.variacao_peso_padrao_maximo, EXCLUDED.tipo_classificacao,
    EXCLUDED.utiliza_gancheira, EXCLUDED.tara_gancheira, EXCLUDED.tara_carretilha,
    EXCLUDED.quantidade_embalagem, EXCLUDED.dias_validade, EXCLUDED.calcula_validade_sobre,
    EXCLUDED.imprime_validade, EXCLUDED.dias_congelamento);

-- Twenty pre-labels per line: ids L000000001 .. L000000020 for line L, alphanumeric ids
-- 'A' || L || the five-digit number. Odd numbers carry the line's first product, even
-- numbers its second (lines 1, 2 and 4: 1001 and 1002; line 3: 2001 and 2002).
INSERT INTO korva_pcp.pre_etiqueta (
    id_pre_etiqueta, id_alfa, id_linha_producao, sequencial_produto, id_tabela_pcp,
    amostra, data_coleta_amostra, amostra_automatica, data_separacao_amostra,
    user_separacao_amostra, peso_liquido, tara, pecas, id_lote_separacao, sequencia_etiqueta,
    ultima_etiqueta_lote, data_criacao)
SELECT l.id::numeric * 1000000000 + n,
       'A' || l.id || lpad(n::text, 5, '0'),
       l.id,
       CASE WHEN n % 2 = 1 THEN l.produto_impar ELSE l.produto_par END,
       NULL, 'N', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL
FROM (VALUES (1, 1, 2), (2, 1, 2), (3, 3, 4), (4, 1, 2)) AS l (id, produto_impar, produto_par)
CROSS JOIN generate_series(1, 20) AS n
ON CONFLICT (id_pre_etiqueta) DO UPDATE SET (
    id_alfa, id_linha_producao, sequencial_produto, id_tabela_pcp,
    amostra, data_coleta_amostra, amostra_automatica, data_separacao_amostra,
    user_separacao_amostra, peso_liquido, tara, pecas, id_lote_separacao, sequencia_etiqueta,
    ultima_etiqueta_lote, data_criacao)
= (
    EXCLUDED.id_alfa, EXCLUDED.id_linha_producao, EXCLUDED.sequencial_produto,
    EXCLUDED.id_tabela_pcp, EXCLUDED.amostra, EXCLUDED.data_coleta_amostra,
    EXCLUDED.amostra_automatica, EXCLUDED.data_separacao_amostra,
    EXCLUDED.user_separacao_amostra, EXCLUDED.peso_liquido, EXCLUDED.tara, EXCLUDED.pecas,
    EXCLUDED.id_lote_separacao, EXCLUDED.sequencia_etiqueta, EXCLUDED.ultima_etiqueta_lote,
    EXCLUDED.data_criacao);

-- 1000000020 was selected as a sample that has not been collected yet.
UPDATE korva_pcp.pre_etiqueta SET amostra = 'S', amostra_automatica = 1
WHERE id_pre_etiqueta = 1000000020;

-- 3000000002 was weighed into a separation lot and taken off the line as a sample
-- ("ERROR_0020" in 040): the day's list shows the weight its pre-label got.
UPDATE korva_pcp.pre_etiqueta
SET peso_liquido = 20, tara = 0.6, pecas = 6, amostra = 'S', amostra_automatica = 1,
    data_separacao_amostra = current_date + time '09:12:31', user_separacao_amostra = 'operador',
    data_criacao = current_date + time '09:12:31', sequencia_etiqueta = 1
WHERE id_pre_etiqueta = 3000000002;

COMMIT;
